// Server id reassignments: a reply of the web service may tell that songs
// got new server ids ("reassign": oldId, uploadId, newId). on_reassign is
// the reassign function that nearly every request is built with; it hands
// the entries to a reassign_command, which rewrites the songs' ids on the
// async queue's worker (priority 100, ahead of other database work).
//
// Threads: on_reassign runs on a communication worker; the command is run
// by the async queue.
#ifndef HARMOVANTA_CORE2_JSON_RPC_REASSIGN_COMMAND_H_
#define HARMOVANTA_CORE2_JSON_RPC_REASSIGN_COMMAND_H_

#include <vector>

#include "async_queue/command.h"
#include "web_client/json_response.h"

namespace core2 {

class json_error;

class reassign_command : public sequential_command {
 public:
  reassign_command(std::vector<reassign_entry> entries, int db_id);

  // In one write transaction, for each entry: the songs whose server id is
  // oldId get newId and uploadId.
  void execute() override;

  const std::vector<reassign_entry>& entries() const { return _entries; }

 private:
  std::vector<reassign_entry> _entries;
};

// With a response: posts a reassign_command with the response's entries
// (moved out) for the database its tag names. With an error: the error
// line "reassign: message = <message>"; with neither, "reassign internal
// error".
void on_reassign(json_response* response, json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_REASSIGN_COMMAND_H_
