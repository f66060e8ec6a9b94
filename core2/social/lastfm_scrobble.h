// core2::lastfm_scrobble: the queue of songs to be scrobbled to last.fm.
//
// add_scrobble appends a copy of a record, numbered with the id after the
// newest one, and saves the queue to the archive "scrobbles" in the data
// folder (setting harmovanta_path; without one the queue lives in memory
// only). The queue survives restarts: the next id continues from the newest
// archived record. An archive that cannot be read is deleted at start.
//
// Records are sent one at a time, oldest first, through
// social_sharing::share_lastfm. A sender is started when a record is added
// and nothing is in flight, and by send_archived, which the core's start
// calls once the device is logged in, so that what an earlier run
// archived (the song playing at its quit) goes out without waiting for the
// next song; a share stays in flight until the reply with its
// scrobble id arrives (social_callback), so a record added meanwhile never
// makes the front record go out twice. A reply of result 0 and code 200
// removes the front record and sends the next. A share that got no usable
// reply (a failed transfer, an HTTP error, garbage: result -6 or 999999)
// keeps the record at the front and sends it again after the
// communication manager's back-off (10 s, growing by 10 s to 10 min,
// back to 10 s after a success); scrobbling stays on. Only the service's
// own refusal, a reply whose code is not 200 (such as 300: link the
// account) or an error object it answers (any code), switches scrobbling off
// (is_lastfm_scrobbling_enabled) and keeps the record for a later attempt.
//
// The archive is a Boost.Serialization binary archive of the queue, written
// to "scrobbles.tmp" and renamed over the old one, so a failed write leaves
// the previous archive whole.
//
// Threads: every member may be called from any thread. The queue's lock
// guards the queue and the flags, and is held neither while sharing nor
// while the archive is written: the queue never waits for the disk. The
// archive's writer lock serialises the archive's writers only (each
// writes the queue as it is when its turn comes, so the last write is of
// the newest queue); it is taken before the queue's lock, never after.
#ifndef HARMOVANTA_CORE2_SOCIAL_LASTFM_SCROBBLE_H_
#define HARMOVANTA_CORE2_SOCIAL_LASTFM_SCROBBLE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "utils/mutex.h"
#include "web_client/backoff_waiter.h"

namespace core2 {

// One song to scrobble; serialised field by field in this order.
struct lastfm_scrobble_type {
  std::string album;
  std::string artist;
  std::string title;
  std::int32_t action_type = 1;  // 1 "scrobble", 2 "now_playing"
  std::int64_t start_time = 0;   // seconds since 1970 (UTC)
  std::uint64_t length = 0;      // ms
  bool love = false;
  bool mobile = false;
  std::uint32_t scrobble_id = 0;  // given by the queue

  template <class Archive>
  void serialize(Archive& archive, const unsigned int /*version*/) {
    archive& album;
    archive& artist;
    archive& title;
    archive& action_type;
    archive& start_time;
    archive& length;
    archive& love;
    archive& mobile;
    archive& scrobble_id;
  }
};

class lastfm_scrobble {
 public:
  // The largest archive read at start.
  static constexpr std::uintmax_t max_archive_bytes = 16u << 20;

  static lastfm_scrobble& instance();

  // Loads the archive and listens to the sharing signal. The program uses
  // `instance`; tests build their own to see a restart.
  lastfm_scrobble();
  // With the waiter of the retries' back-off (tests wait in no time).
  explicit lastfm_scrobble(std::unique_ptr<backoff_waiter> waiter);
  ~lastfm_scrobble();
  lastfm_scrobble(const lastfm_scrobble&) = delete;
  lastfm_scrobble& operator=(const lastfm_scrobble&) = delete;

  void add_scrobble(const lastfm_scrobble_type& record) EXCLUDES(_lock, _archive_writer);
  // Sends the front record unless the queue is empty or a share is in
  // flight already.
  void send_archived() EXCLUDES(_lock);
  // Stops listening and sending, and waits for the sender. Final.
  void stop() EXCLUDES(_lock);
  // The slot on the sharing signal.
  void social_callback(int result, int network, int error_code, const std::string& message,
                       const std::string& url, std::size_t scrobble_id)
      EXCLUDES(_lock, _archive_writer);

  // The queued records, oldest first.
  std::vector<lastfm_scrobble_type> queued() EXCLUDES(_lock);
  // The archive's path; empty without a data folder.
  static std::string archive_path();

  template <class Archive>
  void serialize(Archive& archive, const unsigned int /*version*/) REQUIRES(_lock) {
    archive& _queue;
  }

 private:
  void load_archive() EXCLUDES(_lock);
  // Writes the queue as it is now, unless that version is written already.
  void save_archive() EXCLUDES(_lock, _archive_writer);
  // Under _lock: starts a sender for the front record unless one is busy;
  // the previous sender's handle goes to `finished` to be joined unlocked.
  // A retry's sender waits `delay` first.
  void start_sender(std::thread& finished,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0)) REQUIRES(_lock);
  void send_front(std::chrono::milliseconds delay) EXCLUDES(_lock);
  // Whether an outcome is a passing failure rather than a refusal.
  static bool is_transient(int result);

  const std::unique_ptr<backoff_waiter> _waiter;
  // Serialises the archive's writes; see above.
  mutex _archive_writer ACQUIRED_BEFORE(_lock);
  // The version of the queue the archive holds.
  std::uint64_t _saved_version GUARDED_BY(_archive_writer) = 0;
  mutex _lock;
  std::list<lastfm_scrobble_type> _queue GUARDED_BY(_lock);
  // Raised by every change of the queue.
  std::uint64_t _version GUARDED_BY(_lock) = 0;
  std::chrono::milliseconds _retry_delay GUARDED_BY(_lock);
  std::thread _sender GUARDED_BY(_lock);
  bool _stopped GUARDED_BY(_lock) = false;
  // A sender runs, or its share awaits the reply.
  bool _in_flight GUARDED_BY(_lock) = false;
  std::uint32_t _in_flight_id GUARDED_BY(_lock) = 0;
  std::uint32_t _last_id GUARDED_BY(_lock) = 0;
  boost::signals2::scoped_connection _connection;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_LASTFM_SCROBBLE_H_
