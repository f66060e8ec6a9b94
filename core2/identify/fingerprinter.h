// core2::fingerprinter: song identification and the fingerprints of played
// songs.
//
// identify_recording fingerprints a raw microphone recording on an
// identification thread of its own, uploads the fingerprint for recognition
// (priority 1000, one attempt), and once the upload went through asks
// "song_recognize" what it was. The identification ends exactly once, by
// its completion (error, recognised-song id, counter): 0 and the new
// "recognized_songs" row (add_recognized_song_command), -1 without a usable
// fingerprint or when the upload failed, -3 when the answer could not be
// stored, -6 without a reply, -10 when the song was not recognised, and a
// server error code made negative. The recording is deleted once its
// upload has ended, or at once when it gave no fingerprint. Each reply
// handler is bound to the identification it belongs to, so a failure ends
// that one and no other; a reply after its identification ended is logged
// and dropped (a late success is still stored).
//
// send_fingerprint uploads the fingerprint a played song's playback graph
// computed (priority 0, one attempt); success deletes the song's
// "song_uploads" rows, failure leaves them for the next run. A song's
// fingerprint goes up at most once per run and upload id, whatever became
// of it (uploads/song_uploads.h): a song played again, or looping, sends
// nothing more, and one the service refused is not sent again.
//
// post_fingerprint_request and post_recognize_request queue library files
// for a worker thread of their own (status bit 4 and `busy` while it runs);
// they never wait for a worker.
//
// Threads: identify_recording from the GUI thread; send_fingerprint from
// the player's thread; the upload completions and reply handlers run on
// the communication workers. Only one identification is fingerprinted
// and sent at a time: identify_recording refuses another meanwhile without
// waiting for it, and no lock of the service is held while an
// identification calls out. stop (at shut-down, after the communication
// manager) waits for running work, the library-file workers' last `busy`
// reports included; after it nothing starts and nothing is reported.
#ifndef HARMOVANTA_CORE2_IDENTIFY_FINGERPRINTER_H_
#define HARMOVANTA_CORE2_IDENTIFY_FINGERPRINTER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "dbschema/song.h"
#include "utils/mutex.h"

namespace core2 {

class fp_request;
class fp_identify_request;
class json_response;
class json_error;

class fingerprinter {
 public:
  // (error, recognised-song id, counter).
  using identify_completion = boost::function<void(int, std::int64_t, int)>;

  static constexpr int identify_priority = 1000;

  static fingerprinter& instance();

  fingerprinter() = default;
  ~fingerprinter();

  fingerprinter(const fingerprinter&) = delete;
  fingerprinter& operator=(const fingerprinter&) = delete;

  // Starts identifying the recording at `path` (raw 16-bit samples of
  // `rate` and `channels`, byte-swapped when `swap`). False at once while
  // another identification is being fingerprinted or sent, and after stop.
  bool identify_recording(const std::string& path, int rate, int channels, bool swap,
                          const identify_completion& done, int counter, int tag)
      EXCLUDES(_thread_lock, _identification_lock);
  // Uploads a played song's fingerprint (little-endian words); nothing when
  // it is empty or the song has no row in database `db_id`.
  void send_fingerprint(const std::vector<std::uint8_t>& fingerprint, std::int64_t song_id,
                        int db_id);
  void post_fingerprint_request(const song& row, int tag) EXCLUDES(_queue_lock);
  void post_recognize_request(const song& row, int tag) EXCLUDES(_queue_lock);
  void stop() EXCLUDES(_thread_lock, _identification_lock, _queue_lock);
  // Whether stop has begun (tests wait for it instead of a time).
  bool is_stopping() EXCLUDES(_queue_lock);

  // true while the library-file worker runs.
  boost::signals2::signal<void(bool)> busy;

  // The communication side (public for the requests that bind them).
  static void on_identify_uploaded(int result, int tag, std::int64_t key);
  static void on_fingerprint_uploaded(int result, int tag, std::int64_t song_id);
  static void on_recognize_uploaded(int result, int tag, std::int64_t song_id);
  static void identify_song(std::int64_t key, json_response* response, json_error* error,
                            bool& keep);
  static void song_recognize(json_response* response, json_error* error, bool& keep);
  static void post_fingerprint_upload(const std::vector<std::uint8_t>& fingerprint,
                                      std::int64_t song_id, const std::string& server_id,
                                      const std::string& upload_id, int priority, int tag);
  // A library song's id as its recognition upload names it: decimal,
  // padded with "0" to 32 digits.
  static std::string padded_song_id(std::int64_t song_id);

 private:
  void run_identification() EXCLUDES(_identification_lock);
  // The library-file worker's body; joins the worker before it first.
  void run_queue(std::thread ended) EXCLUDES(_queue_lock);
  void post(fp_request* request) EXCLUDES(_queue_lock);

  // The identification being fingerprinted and sent: set by
  // identify_recording, used by the identification thread alone and cleared
  // by it once the upload is posted.
  // The identification thread; started and joined only under _thread_lock,
  // which is taken before _identification_lock.
  mutex _thread_lock ACQUIRED_BEFORE(_identification_lock);
  std::thread _identification GUARDED_BY(_thread_lock);
  mutex _identification_lock;
  std::unique_ptr<fp_identify_request> _current GUARDED_BY(_identification_lock);
  bool _stopping GUARDED_BY(_identification_lock) = false;

  // The library-file queue and its worker. A new worker is handed the
  // handle of the one before it and joins it before its first report, so
  // the newest handle stands for them all: stop takes it under the lock
  // and joins it without, and returns after every worker's last report.
  mutex _queue_lock;
  std::deque<std::unique_ptr<fp_request>> _queue GUARDED_BY(_queue_lock);
  bool _queue_stopping GUARDED_BY(_queue_lock) = false;
  bool _idle GUARDED_BY(_queue_lock) = true;
  std::thread _worker GUARDED_BY(_queue_lock);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_FINGERPRINTER_H_
