#include "music_player/music_source_interface.h"

#include "core/database_id.h"
#include "music_library/collections_manager.h"

namespace core2 {

const char* music_source_kind_name(int kind) {
  static const char* const names[] = {"smart shuffle", "random shuffle", "playlist", "album",
                                      "artist",        "list",           "genre"};
  return kind >= 0 && kind < 7 ? names[kind] : "";
}

const char* music_source_order_name(int order) {
  static const char* const names[] = {"random", "ordered"};
  return order >= 0 && order < 2 ? names[order] : "";
}

bool music_source_interface::load_song(std::int64_t id) {
  // The id is bound as a 64-bit value: no id is cut short.
  return collections_manager::instance().get_song(id, current_song, didDefault);
}

}  // namespace core2
