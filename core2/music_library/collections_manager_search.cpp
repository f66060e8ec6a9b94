// The library facade's search: forwarding to the search index and marking
// the song hits this device hides.
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"

namespace core2 {

void collections_manager::open_search_index() { fuzzy_manager::instance().open(); }

void collections_manager::close_search_index() { fuzzy_manager::instance().close(); }

int collections_manager::search(const std::string& text, search_result_t& codes,
                                search_result_by_type_t& by_type, std::uint8_t kind_mask) {
  return fuzzy_manager::instance().search(text, codes, by_type, kind_mask);
}

void collections_manager::mark_hidden_search_results(search_result_t& codes,
                                                     std::vector<std::uint32_t>& song_hits) {
  constexpr std::uint32_t kHidden = 0x80000000u;
  std::lock_guard<std::mutex> lock(_mutex);
  if (_hidden_songs.empty()) return;
  for (std::uint32_t& code : codes) {
    if ((code >> 24 & 0x7F) == search_kind_song && _hidden_songs.count(code & 0xFFFFFF) != 0) {
      code |= kHidden;
    }
  }
  for (std::uint32_t& id : song_hits) {
    if (_hidden_songs.count(id) != 0) id |= kHidden;
  }
}

}  // namespace core2
