/*
 * Turns each listen into an insert command on the async queue and counts it, queueing an upload
 * whenever the count reaches upload_every. The count starts from the rows already stored, so
 * listens left by an earlier run bring the first upload forward.
 */
#include "listens/listen_tracker.h"

#include <cstdint>
#include <limits>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "listens/add_listen_command.h"
#include "listens/upload_listens_command.h"

namespace core2 {

listen_tracker& listen_tracker::instance() {
  static listen_tracker tracker(async_queue::instance(), didDefault);
  return tracker;
}

listen_tracker::listen_tracker(async_queue& queue, int db_id)
    : _queue(queue), _db_id(db_id), _time_zone(time_zone_at(std::time(nullptr))) {
  std::int64_t rows = 0;
  if (dbo_manager::instance().dbo(db_id).select_first_int64("SELECT COUNT(*) FROM song_listens",
                                                            rows) &&
      rows > 0)
    _counter = rows > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                      : static_cast<int>(rows);
}

int listen_tracker::time_zone_at(std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds: -18000 gives -300.
  return static_cast<int>(local.tm_gmtoff / 60);
}

void listen_tracker::add_listen(const std::string& server_id, int end_time,
                                const std::string& source, const std::string& action,
                                const std::string& mode) {
  if (server_id.empty()) return;
  // Queued ahead of the upload, so the tenth listen can be among the rows it sends.
  _queue.add_sequential(
      new add_listen_command(server_id, end_time, source, action, mode, _time_zone, _db_id));
  // The starting count may already exceed ten: 57 stored rows make the first listen number 58,
  // which uploads at once.
  if (++_counter >= upload_every) {
    _counter = 0;
    _queue.add_discardable(new upload_listens_command(_db_id));
  }
}

}  // namespace core2
