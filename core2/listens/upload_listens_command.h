// core2::upload_listens_command: sends every stored listen to the web
// service, as upload_listens requests of at most 100 listens each, in the
// table's order. Discardable (key 5, priority 0): uploads asked for while
// one is pending coalesce into one.
//
// The rows stay in "song_listens" until the service accepted them: each
// request carries the row ids of its listens, and on_upload_listens, its
// completion, queues their deletion on a success reply only. A failed or
// unanswered request keeps them for the next upload.
//
// Threads: built on any thread, run by the async queue; on_upload_listens
// runs on a communication worker.
#ifndef HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_
#define HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_

#include <cstddef>

#include "async_queue/command.h"

namespace core2 {

class json_error;
class json_response;

class upload_listens_command : public discardable_command {
 public:
  static constexpr std::size_t listens_per_request = 100;

  explicit upload_listens_command(int db_id);

  void execute() override;
};

// The completion of every upload_listens request. A reply of the service:
// the request's rows are deleted (remove_listens_command, for the database
// the response's tag names). An error reply: the error line
// "upload_listens: message = <message>"; no reply: "upload_listens internal
// error"; the rows are kept in both cases.
void on_upload_listens(json_response* response, json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_
