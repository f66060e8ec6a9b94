#include "music_library/song_tag_operations.h"

#include "music_library/genre_sets.h"

namespace core2 {
namespace {

// The plain tags, one list for copy_tags_to and same_tags: `visit` gets
// each tag of `a` with the same tag of `b`. A tag added here is copied and
// compared alike.
template <typename SongA, typename SongB, typename Visit>
void visit_plain_tags(SongA& a, SongB& b, Visit visit) {
  visit(a.song_tag_state, b.song_tag_state);
  visit(a.song_title, b.song_title);
  visit(a.song_duration, b.song_duration);
  visit(a.composer, b.composer);
  visit(a.song_copyright, b.song_copyright);
  visit(a.song_track, b.song_track);
  visit(a.song_disc_number, b.song_disc_number);
  visit(a.song_year, b.song_year);
  visit(a.song_content_hash, b.song_content_hash);
}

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
  visit_plain_tags(from, to, [](const auto& tag, auto& copy) { copy = tag; });
}

bool same_tags(song& a, song& b) {
  bool same = true;
  visit_plain_tags(a, b, [&same](const auto& x, const auto& y) { same = same && x == y; });
  return same && genre_text(a) == genre_text(b) &&
         same_named(a.get_artist(), b.get_artist(), &artist::artist_name) &&
         same_named(a.get_album(), b.get_album(), &album::album_name);
}

}  // namespace core2
