// The services above the core's libraries, as the lower libraries reach
// them: the library cleaner, the artwork check of the core facade and the
// login state. The upper layer registers its calls when it is made (the
// cleaner, the core facade), so that the communication, import and artwork
// libraries neither include nor link it. Until a call is registered it
// does what the missing service would: nothing for the cleaner, every
// artwork acceptable, not logged in.
//
// Thread safety: every function may be called from any thread. A call is
// copied under the registry's lock and run after the lock is released.
#ifndef HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_
#define HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace core2 {
namespace upper_services {

using start_cleaner_call = std::function<void(int db_id)>;
using note_present_call = std::function<void(int db_id, std::vector<std::int64_t> song_ids)>;
using artwork_check_call = std::function<bool(const std::string& utf8_path)>;

namespace detail {
struct registry {
  std::mutex lock;
  start_cleaner_call start_cleaner;
  note_present_call note_present;
  artwork_check_call artwork_check;
  std::atomic<bool> logged_in{false};
};
inline registry& instance() {
  static registry r;
  return r;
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
}  // namespace detail

// ---- registered by the cleaner (empty calls unregister)
inline void set_cleaner(start_cleaner_call start, note_present_call note_present) {
  detail::store(&detail::registry::start_cleaner, std::move(start));
  detail::store(&detail::registry::note_present, std::move(note_present));
}
// Starts a clean-up of the library `db_id` (cleaner::start).
inline void start_cleaner(int db_id) {
  if (auto call = detail::copy_of(&detail::registry::start_cleaner)) call(db_id);
}
// The songs an import found in place (cleaner::note_present).
inline void note_present_songs(int db_id, std::vector<std::int64_t> song_ids) {
  if (auto call = detail::copy_of(&detail::registry::note_present))
    call(db_id, std::move(song_ids));
}

// ---- registered by the core facade
inline void set_artwork_check(artwork_check_call check) {
  detail::store(&detail::registry::artwork_check, std::move(check));
}
// Whether the file at `utf8_path` is an image the views can show.
inline bool is_valid_artwork(const std::string& utf8_path) {
  auto call = detail::copy_of(&detail::registry::artwork_check);
  return !call || call(utf8_path);
}

// ---- the login state: set by the device login and the core facade
inline void set_logged_in(bool logged_in) { detail::instance().logged_in = logged_in; }
inline bool is_logged_in() { return detail::instance().logged_in; }

}  // namespace upper_services
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_UPPER_SERVICES_H_
