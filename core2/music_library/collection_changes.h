// core2::collection_changes: what a library edit changed, as six sets of
// row ids by collection kind (0 songs, 1 artists, 2 albums, 3 genres,
// 4 playlists, 5 recognised songs). A set whose smallest id is 0 asks every
// collection of that kind to re-query itself (an edit that changes a whole
// list, such as creating or renaming a playlist).
//
// Built empty by the editing code, filled, handed to
// collections_manager::on_objects_changed and dropped.
//
// Thread safety: a plain value; one thread uses it at a time.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_CHANGES_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_CHANGES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>

#include "utils/assertion.h"

namespace core2 {

// The collection kinds; not the object_type_t codes.
enum collection_kind {
  kind_songs = 0,
  kind_artists = 1,
  kind_albums = 2,
  kind_genres = 3,
  kind_playlists = 4,
  kind_recognized_songs = 5,
};

struct collection_changes {
  using id_set = std::set<std::int64_t>;

  id_set& operator[](std::size_t idx) {
    HV_ASSERT(idx < 6);
    return sets[idx];
  }
  const id_set& operator[](std::size_t idx) const {
    HV_ASSERT(idx < 6);
    return sets[idx];
  }

  id_set& songs() { return sets[kind_songs]; }
  id_set& artists() { return sets[kind_artists]; }
  id_set& albums() { return sets[kind_albums]; }
  id_set& genres() { return sets[kind_genres]; }
  id_set& playlists() { return sets[kind_playlists]; }
  id_set& recognized_songs() { return sets[kind_recognized_songs]; }

  std::array<id_set, 6> sets;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_CHANGES_H_
