/*
 * Passes each library notification on to the slots connected for it; emission is synchronous, so a
 * notify call returns only after its slots have run.
 */
#include "music_library/library_events.h"

#include "core/dbo_manager.h"
#include "utils/assertion.h"

namespace core2 {

library_events& library_events::instance() {
  // Initialised once even if several threads make the first call together.
  static library_events events;
  return events;
}

// Commit before calling: a slot that reads through another connection would not see rows still
// uncommitted.
void library_events::notify_library_changed() {
  // The assertion's text is what a failure reports; keep its spacing.
  // clang-format off
  HV_ASSERT(dbo_manager::instance ().dbo().is_autocommit());
  // clang-format on
  _library_changed();
}

void library_events::notify_get_song(int code, std::int64_t song_id, bool streamed) {
  _get_song_finished(code, song_id, streamed);
}

void library_events::notify_songs_changed(const std::set<std::int64_t>& song_ids) {
  if (!song_ids.empty()) _songs_changed(song_ids);
}

boost::signals2::connection library_events::connect_library_changed(
    const library_changed_signal::slot_type& s) {
  return _library_changed.connect(s);
}

boost::signals2::connection library_events::connect_get_song_result(
    const get_song_finished_signal::slot_type& s) {
  return _get_song_finished.connect(s);
}

boost::signals2::connection library_events::connect_songs_changed(
    const songs_changed_signal::slot_type& s) {
  return _songs_changed.connect(s);
}

// The signals are emptied one after another, so a concurrent notify_songs_changed may still reach
// its slots; slots connected afterwards are called as usual.
void library_events::disconnect_all() {
  _library_changed.disconnect_all_slots();
  _get_song_finished.disconnect_all_slots();
  _songs_changed.disconnect_all_slots();
}

}  // namespace core2
