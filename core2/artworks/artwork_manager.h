// core2::artwork_manager: decides which songs' artworks are asked from the
// web service, at which priority, and what happens to the answers.
//
// The web service is asked by song server id; it answers with candidate
// image URLs per group of songs sharing an image; each group goes to a
// download request (download_artwork_request.h), which keeps the first
// valid image and has it assigned to the songs (assign_artworks_command.h).
//
// Three kinds of demand:
//   - background: queue_artwork_request collects ids into a batch of at
//     most 100 (byte order), sent as one "get_artwork" at priority 0 when
//     it is full or flushed;
//   - urgent: fetch_artwork asks one song at once (the playing song, a
//     song just identified); a song whose background download is already
//     queued has that download re-posted at priority 50 instead;
//   - editor: request_artwork_choices asks every candidate image of the
//     edited songs; each valid image is reported on the editor signal as
//     (n, key, info) with n = 1, 2, ..., and the request ends with
//     (0, key, {}). cancel_artwork_choices stops the reports (a file that
//     arrives afterwards is deleted). Failures of the look-up itself are
//     reported as (-1, -1, {}) (an error reply) and (-6, -1, {}) (no
//     usable reply); the editor ignores every report whose count is not
//     above 0.
//
// Each server id is asked at most once per process through the background
// route and once through the urgent route: an id stays pending (asked or
// urgent) until an assignment handles it, or for ever when its artwork
// never comes.
//
// Reports: the now-playing completion (set_now_playing_callback) gets
// (0, song id, path) when an assignment covers the playing song; the
// identify signal gets (0, tag, list) for recognised songs (and an empty
// list when a download found none of its songs pending); the editor signal
// as above. Slots and callbacks run on the thread that produced the result
// (a communication worker or the async-queue worker), with no lock of the
// manager held.
//
// Tags: background and urgent requests carry the database id on which the
// assignment runs (0-9); editor requests carry the editor's key.
//
// Threads: every member may be called from any thread. The main lock
// guards the pending ids, the download map, the now-playing
// target and the editor keys; the batch lock guards the pending batch;
// order main, then batch. Neither is held while a request is posted, a
// callback runs or a signal is emitted.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "artworks/artwork_types.h"
#include "artworks/artwork_validator.h"
#include "dbschema/song.h"
#include "music_library/library_artwork_listener.h"
#include "uploads/artwork_demand_listener.h"
#include "utils/listener_slot.h"
#include "utils/mutex.h"

namespace core2 {

class download_artwork_request;
class json_error;
class json_response;

class artwork_manager : public library_artwork_listener, public artwork_demand_listener {
 public:
  // The most ids of one background "get_artwork".
  static constexpr std::size_t max_batch = 100;

  // (result, song id, artwork file path): 0 and the path when an artwork
  // was found for the song.
  using now_playing_callback = boost::function<void(int, std::int64_t, const std::string&)>;
  // (result, tag, songs): recognised songs that got their artwork.
  using identify_signal = boost::signals2::signal<void(int, int, const songs_artworks_t&)>;
  // (count or code, key, candidate): the editor's candidates.
  using editor_signal = boost::signals2::signal<void(int, int, const artwork_info_t&)>;

  // The process-wide manager, created on first use (the core facade makes
  // it at start). It is the library facade's artwork listener
  // (request_now_playing_artwork, stop_artworks) and the artwork demand
  // listener of the identification, the upload and the sync merge; the
  // core facade hands it to them.
  static artwork_manager& instance();

  // The check of downloaded images (see artwork_validator.h); null takes it
  // back. The core facade hands itself in before the core starts.
  void set_validator(artwork_validator* validator) { _validator.set(validator); }
  bool has_validator() const { return _validator.is_set(); }
  // Whether the image file can be shown; every file without a validator.
  bool is_valid_artwork(const std::string& utf8_path);

  artwork_manager(const artwork_manager&) = delete;
  artwork_manager& operator=(const artwork_manager&) = delete;

  // ---- demand
  // Background demand for one song; a full batch is sent at once (tag 0).
  void queue_artwork_request(const std::string& server_id) EXCLUDES(_lock, _batch_lock) override;
  // Sends the pending batch now, tagged with `db_id`; nothing when empty.
  void flush_artwork_requests(int db_id) EXCLUDES(_lock, _batch_lock) override;
  // Urgent demand for one song (by its server id); at most once per id.
  void fetch_artwork(const song& row, int db_id) EXCLUDES(_lock, _batch_lock) override;
  // Names the song whose artwork the player is waiting for, replacing the
  // previous target.
  void set_now_playing_callback(const std::string& server_id, const now_playing_callback& done)
      EXCLUDES(_lock, _batch_lock);

  // ---- the metadata editor
  // Asks every candidate image of `server_ids` (in that order) under `key`;
  // the candidates come on the editor signal.
  void request_artwork_choices(const std::vector<std::string>& server_ids, int key)
      EXCLUDES(_lock, _batch_lock);
  // No more reports for `key`; an unknown key is ignored.
  void cancel_artwork_choices(int key) EXCLUDES(_lock, _batch_lock);
  // Stores the chosen candidate as the artwork of the songs with these
  // server ids (database 0, on the calling thread) and tells the web
  // service ("artwork_preference"). False when the songs were found but
  // the database write failed; the web service is told in every case with
  // at least one id.
  bool set_user_artwork(const artwork_info_t& chosen, const std::vector<std::string>& server_ids);

  boost::signals2::connection connect_identify(const identify_signal::slot_type& slot);
  boost::signals2::connection connect_editor(const editor_signal::slot_type& slot);

  // Drops the pending batch (its ids stay asked) and the now-playing
  // target, and disconnects the editor's slots; called by the library
  // facade's stop.
  void stop() EXCLUDES(_lock, _batch_lock);

  // The library facade's artwork listener: the now-playing look-up (a
  // get_now_playing_artwork_command on the async queue) and stop().
  void request_now_playing_artwork(std::int64_t song_id, now_playing_done done) override;
  void stop_artworks() override;

  // ---- for the download requests and the assignment command
  bool is_artwork_pending(const std::string& server_id) EXCLUDES(_lock, _batch_lock);
  // The id is no longer pending (an assignment handles it).
  void clear_pending(const std::string& server_id) EXCLUDES(_lock, _batch_lock);
  // Forgets that `request` is responsible for the id (when it still is).
  void forget_download(const std::string& server_id, const download_artwork_request* request)
      EXCLUDES(_lock, _batch_lock);
  bool is_choice_active(int key) EXCLUDES(_lock, _batch_lock);
  void forget_choice(int key) EXCLUDES(_lock, _batch_lock);
  // Completion of every song download and assignment.
  void download_artwork_request_callback(int result, int tag, const songs_artworks_t& list)
      EXCLUDES(_lock, _batch_lock);
  // Completion of every editor download: emits the editor signal.
  void choice_download_callback(int count, int key, const artwork_info_t& info);

  // Reply handlers of the look-ups: background batches (and the missing
  // and remote artworks commands), urgent look-ups, editor look-ups.
  void get_artwork_callback(json_response* response, json_error* error, bool& keep);
  void get_artwork_high_priority_callback(json_response* response, json_error* error, bool& keep);
  void get_artwork_high_priority2_callback(json_response* response, json_error* error, bool& keep);

  // ---- state, for tests
  std::string now_playing_target() EXCLUDES(_lock, _batch_lock);
  bool is_urgent(const std::string& server_id) EXCLUDES(_lock, _batch_lock);
  std::size_t pending_batch_size() EXCLUDES(_lock, _batch_lock);
  bool has_choice(int key) EXCLUDES(_lock, _batch_lock);

 private:
  artwork_manager() = default;

  listener_slot<artwork_validator> _validator;

  void on_lookup_reply(json_response* response, json_error* error, int priority,
                       const char* method);
  // Makes one download of `urls` for `server_ids`; the caller posts it.
  download_artwork_request* start_download(const std::vector<std::string>& server_ids,
                                           const std::vector<std::string>& urls, int priority,
                                           int tag) EXCLUDES(_lock);
  // Removes the key after a failed editor look-up when it is the only one.
  void clear_single_choice() EXCLUDES(_lock, _batch_lock);

  // Not recursive: nothing done under it calls back into the manager.
  mutex _lock;
  mutex _batch_lock ACQUIRED_AFTER(_lock);
  std::set<std::string> _batch GUARDED_BY(_batch_lock);
  identify_signal _identify;
  std::string _now_playing_id GUARDED_BY(_lock);
  now_playing_callback _now_playing GUARDED_BY(_lock);
  std::set<std::string> _asked_ids GUARDED_BY(_lock);
  std::set<std::string> _urgent_ids GUARDED_BY(_lock);
  // Not owned: the communication manager owns the requests, which forget
  // themselves here (under the lock) before they are deleted.
  std::map<std::string, download_artwork_request*> _downloads GUARDED_BY(_lock);
  editor_signal _editor;
  std::map<int, bool> _choices GUARDED_BY(_lock);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_
