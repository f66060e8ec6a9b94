// The services above the core's libraries, as the lower libraries reach
// them: a lower library calls through here and neither includes nor links
// the service it reaches, so the link graph keeps going one way only.
//
//   registered by            calls
//   the cleaner              start_cleaner, note_present_songs
//   the core facade          is_valid_artwork, post_library_registration,
//                            content_hash, start_device_login
//   synchronization_manager  start_sync_timer, refresh_download_list,
//                            is_selected_for_sync, notify_p2p,
//                            notify_p2p_status
//   artwork_manager          request_now_playing_artwork, stop_artworks,
//                            fetch_artwork, queue_artwork_request,
//                            flush_artwork_requests
//   mood_manager             request_mood_map
//
// A service registers its calls when it is made (the process-wide one, by
// its instance()), and the core facade makes each of them before anything
// that calls them runs. Until a call is registered it does what the missing
// service would, and logs that it was not there: nothing for the cleaner,
// the sync timer, the download list and the artwork and mood requests,
// every artwork acceptable, no content hash (0), nothing selected for sync,
// not logged in.
//
// Thread safety: every function may be called from any thread. A call is
// copied under the registry's lock and run after the lock is released. The
// registry is never destroyed, so a service may take its calls back while
// the process exits.
#ifndef HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_
#define HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "utils/log.h"

namespace core2 {

class song;

namespace upper_services {

using start_cleaner_call = std::function<void(int db_id)>;
using note_present_call = std::function<void(int db_id, std::vector<std::int64_t> song_ids)>;
using artwork_check_call = std::function<bool(const std::string& utf8_path)>;
using library_registration_call = std::function<void(int db_id)>;
using content_hash_call = std::function<std::uint32_t(const std::string& path)>;
using device_login_call = std::function<void()>;
using sync_timer_call = std::function<void(int flags, int seconds)>;
using download_list_call = std::function<void()>;
using sync_selection_call = std::function<bool(std::int64_t object_id, int object_type)>;
// (result, song id, artwork file path)
using now_playing_done = std::function<void(int, std::int64_t, const std::string&)>;
using now_playing_artwork_call = std::function<void(std::int64_t song_id, now_playing_done done)>;
using stop_artworks_call = std::function<void()>;
using fetch_artwork_call = std::function<void(const song& row, int db_id)>;
using queue_artwork_call = std::function<void(const std::string& server_id)>;
using flush_artworks_call = std::function<void(int db_id)>;
using mood_map_call = std::function<void(const std::vector<std::string>& server_ids)>;
using p2p_notify_call = std::function<void(int code)>;
// (pings sent, ping responses, symmetric NAT, UDP connectivity)
using p2p_status_call = std::function<void(unsigned, unsigned, bool, bool)>;

namespace detail {
struct registry {
  std::mutex lock;
  start_cleaner_call start_cleaner;
  note_present_call note_present;
  artwork_check_call artwork_check;
  library_registration_call library_registration;
  content_hash_call content_hash;
  device_login_call device_login;
  sync_timer_call sync_timer;
  download_list_call download_list;
  sync_selection_call sync_selection;
  now_playing_artwork_call now_playing_artwork;
  stop_artworks_call stop_artworks;
  fetch_artwork_call fetch_artwork;
  queue_artwork_call queue_artwork;
  flush_artworks_call flush_artworks;
  mood_map_call mood_map;
  p2p_notify_call p2p_notify;
  p2p_status_call p2p_status;
  std::atomic<bool> logged_in{false};
};
// Never destroyed: services that live in function-local statics take
// their calls back from their own destructors at exit.
inline registry& instance() {
  static registry* r = new registry;
  return *r;
}
template <typename Call>
Call copy_of(Call registry::*call) {
  registry& r = instance();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.*call;
}
template <typename Call>
void store(Call registry::*call, Call value) {
  registry& r = instance();
  std::lock_guard<std::mutex> guard(r.lock);
  r.*call = std::move(value);
}
// The registered call, or null after logging that `what` is not there.
template <typename Call>
Call registered(Call registry::*call, const char* what) {
  Call c = copy_of(call);
  if (!c) write_log("upper_services: %s: not registered, skipped", what);
  return c;
}
}  // namespace detail

// Runs `undo` when it goes. A service made as a function-local static
// keeps one declared after itself, so that its calls are taken back before
// the service is destroyed at exit.
class unregister_at_exit {
 public:
  explicit unregister_at_exit(std::function<void()> undo) : _undo(std::move(undo)) {}
  ~unregister_at_exit() {
    if (_undo) _undo();
  }
  unregister_at_exit(const unregister_at_exit&) = delete;
  unregister_at_exit& operator=(const unregister_at_exit&) = delete;

 private:
  std::function<void()> _undo;
};

// ---- registered by the cleaner (empty calls unregister)
inline void set_cleaner(start_cleaner_call start, note_present_call note_present) {
  detail::store(&detail::registry::start_cleaner, std::move(start));
  detail::store(&detail::registry::note_present, std::move(note_present));
}
// Starts a clean-up of the library `db_id` (cleaner::start).
inline void start_cleaner(int db_id) {
  if (auto call = detail::registered(&detail::registry::start_cleaner, "start_cleaner"))
    call(db_id);
}
// The songs an import found in place (cleaner::note_present).
inline void note_present_songs(int db_id, std::vector<std::int64_t> song_ids) {
  if (auto call = detail::registered(&detail::registry::note_present, "note_present_songs"))
    call(db_id, std::move(song_ids));
}

// ---- registered by the core facade
inline void set_artwork_check(artwork_check_call check) {
  detail::store(&detail::registry::artwork_check, std::move(check));
}
// Whether the file at `utf8_path` is an image the views can show.
inline bool is_valid_artwork(const std::string& utf8_path) {
  auto call = detail::registered(&detail::registry::artwork_check, "is_valid_artwork");
  return !call || call(utf8_path);
}
// Posts the start-up commands of a trusted device for database `db_id`.
inline void set_library_registration(library_registration_call post) {
  detail::store(&detail::registry::library_registration, std::move(post));
}
inline void post_library_registration(int db_id) {
  if (auto call =
          detail::registered(&detail::registry::library_registration, "post_library_registration"))
    call(db_id);
}
// The content hash of a song file (0: none).
inline void set_content_hash(content_hash_call hash) {
  detail::store(&detail::registry::content_hash, std::move(hash));
}
inline std::uint32_t content_hash(const std::string& path) {
  auto call = detail::registered(&detail::registry::content_hash, "content_hash");
  return call ? call(path) : 0;
}

// The device login of a device the web service does not know (any more):
// core_facade::start, which sends it once the account data are gone.
inline void set_device_login(device_login_call login) {
  detail::store(&detail::registry::device_login, std::move(login));
}
inline void start_device_login() {
  if (auto call = detail::registered(&detail::registry::device_login, "start_device_login")) call();
}

// ---- registered by the synchronization manager (empty calls unregister)
inline void set_sync_calls(sync_timer_call start_timer, download_list_call refresh,
                           sync_selection_call is_selected) {
  detail::store(&detail::registry::sync_timer, std::move(start_timer));
  detail::store(&detail::registry::download_list, std::move(refresh));
  detail::store(&detail::registry::sync_selection, std::move(is_selected));
}
// synchronization_manager::start_timer.
inline void start_sync_timer(int flags, int seconds) {
  if (auto call = detail::registered(&detail::registry::sync_timer, "start_sync_timer"))
    call(flags, seconds);
}
// refresh_download_list (synchronization/sync_selection.h).
inline void refresh_download_list() {
  if (auto call = detail::registered(&detail::registry::download_list, "refresh_download_list"))
    call();
}
// is_selected_for_sync (synchronization/sync_selection.h).
inline bool is_selected_for_sync(std::int64_t object_id, int object_type) {
  auto call = detail::registered(&detail::registry::sync_selection, "is_selected_for_sync");
  return call && call(object_id, object_type);
}

// The peer-to-peer reports (empty calls unregister).
inline void set_p2p_reports(p2p_notify_call notify, p2p_status_call status) {
  detail::store(&detail::registry::p2p_notify, std::move(notify));
  detail::store(&detail::registry::p2p_status, std::move(status));
}
// synchronization_manager::notify_p2p.
inline void notify_p2p(int code) {
  if (auto call = detail::registered(&detail::registry::p2p_notify, "notify_p2p")) call(code);
}
// synchronization_manager::notify_p2p_status.
inline void notify_p2p_status(unsigned pings, unsigned responses, bool symmetric_nat, bool udp) {
  if (auto call = detail::registered(&detail::registry::p2p_status, "notify_p2p_status"))
    call(pings, responses, symmetric_nat, udp);
}

// ---- registered by the artwork manager (empty calls unregister)
struct artwork_calls {
  now_playing_artwork_call request_now_playing;
  stop_artworks_call stop;
  fetch_artwork_call fetch;
  queue_artwork_call queue;
  flush_artworks_call flush;
};
inline void set_artwork_calls(artwork_calls calls) {
  detail::store(&detail::registry::now_playing_artwork, std::move(calls.request_now_playing));
  detail::store(&detail::registry::stop_artworks, std::move(calls.stop));
  detail::store(&detail::registry::fetch_artwork, std::move(calls.fetch));
  detail::store(&detail::registry::queue_artwork, std::move(calls.queue));
  detail::store(&detail::registry::flush_artworks, std::move(calls.flush));
}
// Queues the look-up of the playing song's artwork; `done` is called as
// get_now_playing_artwork_command calls it.
inline void request_now_playing_artwork(std::int64_t song_id, now_playing_done done) {
  if (auto call =
          detail::registered(&detail::registry::now_playing_artwork, "request_now_playing_artwork"))
    call(song_id, std::move(done));
}
// artwork_manager::stop.
inline void stop_artworks() {
  if (auto call = detail::registered(&detail::registry::stop_artworks, "stop_artworks")) call();
}
// artwork_manager::fetch_artwork.
inline void fetch_artwork(const song& row, int db_id) {
  if (auto call = detail::registered(&detail::registry::fetch_artwork, "fetch_artwork"))
    call(row, db_id);
}
// artwork_manager::queue_artwork_request.
inline void queue_artwork_request(const std::string& server_id) {
  if (auto call = detail::registered(&detail::registry::queue_artwork, "queue_artwork_request"))
    call(server_id);
}
// artwork_manager::flush_artwork_requests.
inline void flush_artwork_requests(int db_id) {
  if (auto call = detail::registered(&detail::registry::flush_artworks, "flush_artwork_requests"))
    call(db_id);
}

// ---- registered by the mood manager (an empty call unregisters)
inline void set_mood_map_request(mood_map_call request) {
  detail::store(&detail::registry::mood_map, std::move(request));
}
// mood_manager::request_mood_map, without a completion of the caller.
inline void request_mood_map(const std::vector<std::string>& server_ids) {
  if (auto call = detail::registered(&detail::registry::mood_map, "request_mood_map"))
    call(server_ids);
}

// ---- the login state: set by the device login and the core facade
inline void set_logged_in(bool logged_in) { detail::instance().logged_in = logged_in; }
inline bool is_logged_in() { return detail::instance().logged_in; }

}  // namespace upper_services
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_
