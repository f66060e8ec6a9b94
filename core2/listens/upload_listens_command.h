// core2::upload_listens_command: sends every stored listen to the web
// service, as upload_listens requests of at most 100 listens each, in the
// table's order. Discardable (key 5, priority 0): uploads asked for while
// one is pending coalesce into one.
//
// The rows stay in "song_listens" until the service accepted them: each
// request carries the row ids of its listens, and on_upload_listens, its
// completion, queues their deletion on a success reply only. A failed or
// unanswered request keeps them for the next upload. Each row goes out in
// one upload at a time: the rows a request carries are claimed
// (listens_in_flight.h) until its failure, or their deletion, settles them.
//
// Threads: built on any thread, run by the async queue; on_upload_listens
// runs on a communication worker.
#ifndef HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_
#define HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The completion of the upload_listens request that carried the rows
// `listen_ids` of database `db_id`. A reply of the service: the rows are
// deleted (remove_listens_command, which then lets them go). An error
// reply: the error line "upload_listens: message = <message>"; no reply:
// "upload_listens internal error"; the rows are kept and let go in both
// cases, for the next upload.
void on_upload_listens(const std::vector<std::int64_t>& listen_ids, int db_id,
                       json_response* response, json_error* error);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_UPLOAD_LISTENS_COMMAND_H_
