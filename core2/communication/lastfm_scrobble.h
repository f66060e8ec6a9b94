// core2::lastfm_scrobble: the queue of songs to be scrobbled to last.fm.
// add_scrobble appends a copy of a record, numbered with the queue's next
// id.
//
// So far the queue lives in memory only: saving it to its archive and the
// thread that sends it come with the last.fm sender.
//
// Threads: every member may be called from any thread.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_LASTFM_SCROBBLE_H_
#define HARMOVANTA_CORE2_COMMUNICATION_LASTFM_SCROBBLE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace core2 {

// One song to scrobble.
struct lastfm_scrobble_type {
  std::string album;
  std::string artist;
  std::string title;
  std::int32_t type = 1;        // 1 "scrobble", 2 "now_playing"
  std::int64_t start_time = 0;  // seconds since 1970
  std::int64_t duration = 0;    // ms
  bool flag1 = false;
  bool flag2 = false;
  int id = 0;  // given by the queue
};

class lastfm_scrobble {
 public:
  static lastfm_scrobble& instance();

  lastfm_scrobble() = default;
  lastfm_scrobble(const lastfm_scrobble&) = delete;
  lastfm_scrobble& operator=(const lastfm_scrobble&) = delete;

  void add_scrobble(const lastfm_scrobble_type& record);
  // The queued records, oldest first.
  std::vector<lastfm_scrobble_type> queued();

 private:
  std::mutex _lock;
  int _next_id = 1;
  std::vector<lastfm_scrobble_type> _queue;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_LASTFM_SCROBBLE_H_
