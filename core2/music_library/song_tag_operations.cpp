#include "music_library/song_tag_operations.h"

#include "music_library/genre_sets.h"

namespace core2 {
namespace {

// Both null, or both present with equal `name` members.
template <typename Row, typename Name>
bool same_named(const Row* a, const Row* b, Name name) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->*name == b->*name;
}

}  // namespace

const std::string& genre_text(song& s) {
  static const std::string empty;
  const genre_set* set = s.get_genre_set();
  return set != nullptr ? set->genset_text : empty;
}

bool set_genre_text(song& s, orm::dbo& db, const std::string& text) {
  if (text.empty()) {
    s.song_genre_set.reset();
    return true;
  }
  genre_set row;
  const std::int64_t id = resolve_genre_set(db, text, row);
  if (id > 0) {
    s.song_genre_set.set(db, &row, true);
  } else {
    s.song_genre_set.reset();
  }
  return id >= 0;
}

void copy_tags_to(const song& from, song& to) {
  to.song_tag_state = from.song_tag_state;
  to.song_title = from.song_title;
  to.song_duration = from.song_duration;
  to.composer = from.composer;
  to.song_copyright = from.song_copyright;
  to.song_track = from.song_track;
  to.song_disc_number = from.song_disc_number;
  to.song_year = from.song_year;
  to.song_content_hash = from.song_content_hash;
}

bool same_tags(song& a, song& b) {
  return a.song_tag_state == b.song_tag_state && a.song_title == b.song_title &&
         a.song_duration == b.song_duration && a.composer == b.composer &&
         genre_text(a) == genre_text(b) && a.song_copyright == b.song_copyright &&
         a.song_track == b.song_track && a.song_disc_number == b.song_disc_number &&
         a.song_year == b.song_year && a.song_content_hash == b.song_content_hash &&
         same_named(a.get_artist(), b.get_artist(), &artist::artist_name) &&
         same_named(a.get_album(), b.get_album(), &album::album_name);
}

}  // namespace core2
