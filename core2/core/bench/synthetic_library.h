// Made-up library content for the benchmarks and the library_fill tool:
// artists, albums, genres in genre sets and artworks, found by name when a
// library already has them, and songs that refer to them.
//
// Thread safety: used on the thread that owns the connection.
#ifndef HARMOVANTA_CORE2_CORE_BENCH_SYNTHETIC_LIBRARY_H_
#define HARMOVANTA_CORE2_CORE_BENCH_SYNTHETIC_LIBRARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/artwork.h"
#include "dbschema/genre.h"
#include "dbschema/song.h"
#include "dbschema/sync_point.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"

namespace core2 {
namespace bench {

// The rows songs refer to.
struct library_refs {
  std::vector<artist> artists;
  std::vector<album> albums;
  std::vector<genre_set> genre_sets;
  std::vector<artwork> artworks;  // one per album
  sync_point remote;              // sp_id 0: no remote songs
};

// How many of each for `songs` songs: 10 songs an album, 4 albums an
// artist, 20 genres in 30 sets.
struct library_shape {
  explicit library_shape(int songs)
      : albums(std::max(1, songs / 10)), artists(std::max(1, songs / 40)) {}
  int albums;
  int artists;
  int genres = 20;
  int genre_sets = 30;
};

namespace detail {

// The row of `T` whose `column` is `name`, inserted when there is none.
template <typename T>
bool find_or_insert(orm::dbo& db, const char* column, const std::string& name, T& row) {
  orm::sqlite3stmt find(
      db.db(), std::string(T::table().select_all_sql()) + " WHERE " + column + " = ? LIMIT 1");
  find.bind_string(1, name);
  if (db.fetch(find, row, false)) return true;
  return db.insert(row);
}

}  // namespace detail

// Finds or makes the referenced rows in one transaction. With `remote`, a
// sync point that has been synchronised is made too, so that songs on it
// are remote and every change is logged.
inline bool make_references(orm::dbo& db, const library_shape& shape, bool remote,
                            library_refs& refs) {
  orm::transaction t(db);
  bool ok = t.began();
  std::vector<genre> genres(shape.genres);
  for (int i = 0; ok && i < shape.genres; ++i) {
    genres[i].genre_name = "Genre " + std::to_string(i);
    ok = detail::find_or_insert(db, "genre_name", genres[i].genre_name, genres[i]);
  }
  refs.genre_sets.assign(shape.genre_sets, genre_set());
  for (int i = 0; ok && i < shape.genre_sets; ++i) {
    const genre& a = genres[i % shape.genres];
    const genre& b = genres[(i * 7 + 3) % shape.genres];
    genre_set& set = refs.genre_sets[i];
    set.genset_text = i < shape.genres ? a.genre_name : a.genre_name + ";" + b.genre_name;
    orm::sqlite3stmt find(db.db(), "SELECT * FROM genre_sets WHERE genset_text = ?");
    find.bind_string(1, set.genset_text);
    if (db.fetch(find, set, false)) continue;
    ok = db.insert(set) && db.run({"INSERT INTO gss VALUES (?, ?)", {set.genset_id, a.genre_id}}) &&
         (i < shape.genres || a.genre_id == b.genre_id ||
          db.run({"INSERT INTO gss VALUES (?, ?)", {set.genset_id, b.genre_id}}));
  }
  refs.artists.assign(shape.artists, artist());
  for (int i = 0; ok && i < shape.artists; ++i) {
    refs.artists[i].artist_name = "Artist " + std::to_string(i);
    ok = detail::find_or_insert(db, "artist_name", refs.artists[i].artist_name, refs.artists[i]);
  }
  refs.albums.assign(shape.albums, album());
  refs.artworks.assign(shape.albums, artwork());
  for (int i = 0; ok && i < shape.albums; ++i) {
    refs.albums[i].album_name = "Album " + std::to_string(i);
    refs.albums[i].album_year = 1960 + i % 60;
    refs.albums[i].album_track_count = 10;
    refs.artworks[i].artwork_filename = "cover-" + std::to_string(i) + ".jpg";
    ok = detail::find_or_insert(db, "album_name", refs.albums[i].album_name, refs.albums[i]) &&
         detail::find_or_insert(db, "artwork_filename", refs.artworks[i].artwork_filename,
                                refs.artworks[i]);
  }
  if (ok && remote) {
    refs.remote = sync_point(5);
    refs.remote.sp_name = "synthetic device";
    refs.remote.sp_last_sync_local = 1;
    ok = detail::find_or_insert(db, "sp_name", refs.remote.sp_name, refs.remote);
  }
  if (!ok) t.rollback(orm::status::aborted("a reference row was not written"));
  return ok && t.commit();
}

// Song `i` of a run: on an album of its artist, every tenth one remote when
// the references have a sync point.
inline song make_song(orm::dbo& db, const library_refs& refs, const std::string& run, int i) {
  const std::size_t album_index = static_cast<std::size_t>(i / 10) % refs.albums.size();
  song s;
  s.song_title =
      "Track " + std::to_string(i % 10 + 1) + " of " + refs.albums[album_index].album_name;
  s.song_filename =
      "/music/" + run + "/" + std::to_string(album_index) + "/" + std::to_string(i) + ".mp3";
  s.song_filesize = 4000000u + static_cast<std::uint32_t>(i);
  s.song_duration = 180000 + i % 60000;
  s.song_insertion_date = 1700000000 + i;
  s.song_last_modify_date = 1600000000 + i;
  s.song_content_hash = static_cast<std::int32_t>(0x9e3779b9u * static_cast<std::uint32_t>(i + 1));
  s.song_track = i % 10 + 1;
  s.song_disc_number = 1;
  s.song_year = refs.albums[album_index].album_year;
  s.set_artist(db, &refs.artists[album_index / 4 % refs.artists.size()], true);
  s.set_album(db, &refs.albums[album_index], true);
  s.set_artwork(db, &refs.artworks[album_index], true);
  s.song_genre_set.set(db, &refs.genre_sets[static_cast<std::size_t>(i) % refs.genre_sets.size()],
                       true);
  if (refs.remote.sp_id != 0 && i % 10 == 9) s.song_sync_point.set(db, &refs.remote, true);
  return s;
}

// Inserts songs `first` to `first + count - 1` of a run, `batch` to a
// transaction; false at the first failed batch.
inline bool insert_songs(orm::dbo& db, const library_refs& refs, const std::string& run, int first,
                         int count, int batch) {
  std::vector<song> songs;
  for (int done = 0; done < count; done += batch) {
    songs.clear();
    for (int i = done; i < std::min(count, done + batch); ++i) {
      songs.push_back(make_song(db, refs, run, first + i));
    }
    orm::transaction t(db);
    if (!t.began() || !db.insert_all(songs)) {
      t.rollback(orm::status::aborted("a batch of songs was not written"));
      return false;
    }
    if (!t.commit()) return false;
  }
  return true;
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_BENCH_SYNTHETIC_LIBRARY_H_
