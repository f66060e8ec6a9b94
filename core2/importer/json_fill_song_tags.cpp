#include "importer/json_fill_song_tags.h"

#include <algorithm>
#include <string>

#include "core/dbo_manager.h"
#include "importer/taglib_holder.h"
#include "orm/transaction.h"
#include "utils/utf8.h"

namespace core2 {
namespace {

// At most as many bytes as the longest tag text the tag reader keeps, as
// valid UTF-8 (a character cut by the limit is dropped).
std::string bounded(const std::string& text) {
  const std::size_t limit = std::min<std::size_t>(text.size(), kMaxTagTextLength * 4);
  return utf8_make_valid(text.data(), text.data() + limit, utf8_cut_end::drop);
}

}  // namespace

void json_fill_song_tags::fill(song& s) {
  s.song_title = bounded(_tags->title);
  s.song_server_id = bounded(_tags->song_id);

  artist ar;
  ar.artist_name = bounded(_tags->artist);
  album al;
  al.album_name = bounded(_tags->album);
  const album* current = s.get_album();
  if (current != nullptr && current->album_name == al.album_name) {
    al.album_artist_name = current->album_artist_name;
  }
  artwork aw;

  orm::transaction t(dbo_manager::instance().dbo(db_id()));
  store(s, ar, al, aw, bounded(_tags->genre));
}

}  // namespace core2
