/*
 * Reads the listens table, drops the rows that an earlier upload has claimed and posts the rest in
 * batches, one request per batch. Rows are claimed before anything is posted, so two runs don't
 * send the same row at once. Each batch's row ids are copied into its completion, and from them
 * on_upload_listens knows which claims to settle, either by queueing the deletion or by releasing
 * them. A claim that is never settled would keep its row out of later uploads.
 */
#include "listens/upload_listens_command.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "async_queue/async_queue.h"
#include "json_rpc/reassign_command.h"
#include "uploads/upload_listens_request.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/song_listen.h"
#include "listens/listens_in_flight.h"
#include "listens/remove_listens_command.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

// The service reads the numbers as 32-bit integers.
int clamp_int(std::int64_t value) {
  // The value is brought into int range before the cast, so 3,000,000,000 becomes 2,147,483,647; a
  // bare cast would typically wrap it to -1,294,967,296.
  return static_cast<int>(
      std::max<std::int64_t>(std::numeric_limits<int>::min(),
                             std::min<std::int64_t>(std::numeric_limits<int>::max(), value)));
}

listen_json_t to_listen_json(const song_listen& row) {
  listen_json_t listen;
  // The listen names its song by server id. The row's own listen_id is not part of it; execute
  // gives that to the request separately.
  listen.songId = row.listen_server_id;
  listen.endTime = clamp_int(row.listen_end_time);
  listen.date = clamp_int(row.listen_date);
  listen.timeZone = row.listen_time_zone;
  listen.sourceType = row.listen_source;
  listen.action = row.listen_action;
  listen.mode = row.listen_mode;
  return listen;
}

}  // namespace

upload_listens_command::upload_listens_command(int db_id)
    : discardable_command(command_table::upload_listens, db_id) {}

void upload_listens_command::execute() {
  std::vector<song_listen> rows;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  const orm::query_result read = db.select_list("SELECT * FROM song_listens", rows);
  if (!read)
    write_error_log("upload_listens_command::execute: couldn't read listens: %s",
                    read.status().message().c_str());
  // Rows an earlier upload still carries are not sent again.
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const song_listen& row : rows) ids.push_back(row.listen_id);
  const std::vector<std::int64_t> claimed = listens_in_flight::claim(db_id(), ids);
  if (claimed.size() != rows.size()) {
    std::vector<song_listen> free_rows;
    free_rows.reserve(claimed.size());
    std::size_t next = 0;
    for (song_listen& row : rows) {
      // Both lists are walked once, side by side, which relies on claim keeping the order of the
      // ids it was given. With rows 4, 5, 6 and claimed ids 4, 6, row 5 matches nothing and is
      // dropped.
      if (next < claimed.size() && row.listen_id == claimed[next]) {
        free_rows.push_back(std::move(row));
        ++next;
      }
    }
    rows.swap(free_rows);
  }
  if (rows.empty()) return;
  const std::string user_id = settings_store::instance().get_string(settings_keys::user_id);
  const int db_number = db_id();
  // 250 rows give the ranges 0-99, 100-199 and 200-249; std::min cuts the last one short.
  for (std::size_t first = 0; first < rows.size(); first += listens_per_request) {
    const std::size_t end = std::min(rows.size(), first + listens_per_request);
    std::vector<std::int64_t> batch;
    batch.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) batch.push_back(rows[i].listen_id);
    // The completion holds copies of the ids and the database number, because it runs later on
    // another thread, when the locals of execute are gone.
    auto* request = new upload_listens_request(
        [batch, db_number](json_response* response, json_error* error, bool&) {
          on_upload_listens(batch, db_number, response, error);
        },
        &on_reassign);
    request->listens().reserve(end - first);
    for (std::size_t i = first; i < end; ++i) request->listens().push_back(to_listen_json(rows[i]));
    request->listen_ids() = batch;
    request->set_user_id(user_id);
    request->set_tag(db_id());
    communication_manager::instance().post(request);
  }
}

void on_upload_listens(const std::vector<std::int64_t>& listen_ids, int db_id,
                       json_response* response, json_error* error) {
  if (response != nullptr && !listen_ids.empty()) {
    // The rows stay claimed until they are deleted.
    async_queue::instance().add_sequential(new remove_listens_command(listen_ids, db_id));
    return;
  }
  if (response == nullptr && error != nullptr) {
    write_error_log("upload_listens: message = %s", error->message().c_str());
  } else if (response == nullptr) {
    write_error_log("upload_listens internal error");
  }
  // Released rows can be claimed again by the next execute. A reply for an empty id list also ends
  // here, with nothing to release.
  listens_in_flight::release(db_id, listen_ids);
}

}  // namespace core2
