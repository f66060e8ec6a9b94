/*
 * Keeps a process-wide, mutex-guarded list of songs to scrobble, numbering records as they are
 * added.
 */
#include "communication/lastfm_scrobble.h"

#include "utils/log.h"

namespace core2 {

lastfm_scrobble& lastfm_scrobble::instance() {
  static lastfm_scrobble queue;
  return queue;
}

void lastfm_scrobble::add_scrobble(const lastfm_scrobble_type& record) {
  std::lock_guard<std::mutex> lock(_lock);
  _queue.push_back(record);
  // Overwrites any id the caller set, under the lock, so numbers follow queue order.
  _queue.back().id = _next_id++;
  write_log("lastfm_scrobble::add_scrobble: id = %i, %s - %s", _queue.back().id,
            record.artist.c_str(), record.title.c_str());
}

std::vector<lastfm_scrobble_type> lastfm_scrobble::queued() {
  std::lock_guard<std::mutex> lock(_lock);
  return _queue;
}

}  // namespace core2
