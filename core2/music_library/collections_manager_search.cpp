// The library facade's search: forwarding to the search index and marking
// the song hits this device hides.
#include "core/dbo_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "music_library/library_events.h"
#include "utils/log.h"

namespace core2 {

boost::signals2::connection collections_manager::connect_library_changed(
    const std::function<void()>& slot) {
  return library_events::instance().connect_library_changed(slot);
}

void collections_manager::open_search_index() { fuzzy_manager::instance().open(); }

void collections_manager::close_search_index() { fuzzy_manager::instance().close(); }

boost::signals2::connection collections_manager::connect_search_index_swapped(
    const std::function<void()>& slot) {
  return fuzzy_manager::connect_index_swapped(slot);
}

bool collections_manager::search_index_building() { return fuzzy_manager::instance().building(); }

boost::signals2::connection collections_manager::connect_search_index_building_changed(
    const std::function<void()>& slot) {
  return fuzzy_manager::connect_building_changed(slot);
}

int collections_manager::search(const std::string& text, search_result_t& codes,
                                search_result_by_type_t& by_type, std::uint8_t kind_mask,
                                std::size_t limit) {
  return fuzzy_manager::instance().search(text, codes, by_type, kind_mask, limit);
}

// The visible set is copied under the lock and the result is swapped in under it again, so the
// query works on a private copy. The hidden set is replaced as a whole: a marking sees the old one
// or the new one, never a half-filled one.
void collections_manager::reload_hidden_songs() {
  orm::bound_sql sql("SELECT song_id FROM songs WHERE song_sp_id NOT NULL");
  std::set<std::int64_t> visible;
  {
    mutex_guard lock(_hidden_lock);
    visible = _visible_sync_points;
  }
  // Without a visible sync point this condition is left out, and every song with a song_sp_id is
  // hidden. With 3 and 5 visible, a song that sp_songs links to 5 and 8 stays shown, because one
  // visible link is enough.
  if (!visible.empty()) {
    sql.text +=
        " AND song_id NOT IN (SELECT DISTINCT sps_song_id FROM sp_songs WHERE sps_sp_id IN ";
    sql.append_list(visible).text += ") ";
  }
  std::vector<std::int64_t> ids;
  // Read without the lock: the search marking waits only for the swap.
  const orm::query_result read = dbo_manager::instance().dbo(didDefault).select_int64s(sql, ids);
  if (!read) {
    // The set read before stays (or none: a search reads again); an empty
    // one would show every other device's song.
    write_error_log("collections_manager: the hidden songs were not read: %s",
                    read.status().to_string().c_str());
    return;
  }
  std::set<std::uint32_t> hidden;
  for (std::int64_t id : ids) hidden.insert(static_cast<std::uint32_t>(id));
  // Declared after hidden, this lock is released first, so the old set is freed without holding
  // it.
  mutex_guard lock(_hidden_lock);
  _hidden_songs.swap(hidden);
  _hidden_loaded = true;
}

void collections_manager::mark_hidden_search_results(search_result_t& codes,
                                                     std::vector<std::uint32_t>& song_hits) {
  bool loaded;
  {
    mutex_guard lock(_hidden_lock);
    loaded = _hidden_loaded;
  }
  // The lock was given up above because the reload takes it itself. Two threads may both load
  // here, which does no harm: each swaps in a complete set.
  if (!loaded) reload_hidden_songs();
  constexpr std::uint32_t kHidden = 0x80000000u;
  mutex_guard lock(_hidden_lock);
  if (_hidden_songs.empty()) return;
  for (std::uint32_t& code : codes) {
    // Bits 24 to 30 of a code hold the kind, the low 24 bits the id. The mask 0x7F leaves out bit
    // 31, so a code that is already marked still matches and stays as it is.
    if ((code >> 24 & 0x7F) == search_kind_song && _hidden_songs.count(code & 0xFFFFFF) != 0) {
      code |= kHidden;
    }
  }
  for (std::uint32_t& id : song_hits) {
    // These are bare ids without a kind: 42 (0x2A) becomes 0x8000002A.
    if (_hidden_songs.count(id) != 0) id |= kHidden;
  }
}

}  // namespace core2
