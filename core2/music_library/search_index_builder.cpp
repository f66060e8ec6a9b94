/*
 * Feeds the fuzzy index writer from the library database. The constructor sets up the writer, fill
 * runs the source queries through add_rows, which normalises each text and inserts it under its
 * row id and kind, and close has the writer finish. The first failure stops the fill and leaves
 * its reason in the error text, while rows inserted before it stay with the writer until it is
 * discarded.
 */
#include "music_library/search_index_builder.h"

#include <sqlite3.h>

#include "fuzzy/search_result.h"
#include "fuzzy/text_normalization.h"
#include "orm/sqlite3stmt.h"

namespace core2 {
namespace {

// Each statement must return the id as its first column and the text as its second, since add_rows
// reads them by index.
struct source_query {
  std::uint8_t kind;
  const char* sql;
};

// In this order: the order of a word's texts in the index follows it.
const source_query kSources[] = {
    {search_kind_song,
     "SELECT songs.song_id AS id, songs.song_title || ' ' || COALESCE(artists.artist_name, '') "
     "|| ' ' || COALESCE(albums.album_name, '') AS name FROM songs LEFT JOIN artists ON "
     "songs.song_artist_id = artists.artist_id LEFT JOIN albums ON songs.song_album_id = "
     "albums.album_id"},
    {search_kind_artist,
     "SELECT artists.artist_id AS id, artists.artist_name AS name FROM artists"},
    {search_kind_album, "SELECT albums.album_id AS id, albums.album_name AS name FROM albums"},
    {search_kind_playlist,
     "SELECT playlists.playlist_id AS id, playlists.playlist_name AS name FROM playlists"},
    {search_kind_album_artist,
     "SELECT albums.album_id AS id, albums.album_artist_name AS name FROM albums WHERE "
     "albums.album_artist_name IS NOT NULL"},
    {search_kind_genre, "SELECT genres.genre_id AS id, genres.genre_name AS name FROM genres"},
};

}  // namespace

// Only the address of the cancel flag is kept, so the flag must outlive the builder. A writer that
// failed to open is reported later, by fill.
search_index_builder::search_index_builder(const std::string& master,
                                           const std::atomic<bool>& cancel, row_observer observer)
    : _writer(master, _generator, _splitter), _cancel(&cancel), _observer(std::move(observer)) {}

bool search_index_builder::fill(orm::dbo& db) {
  if (!_writer.is_open()) {
    _error = _writer.error();
    return false;
  }
  for (const source_query& source : kSources) {
    if (!add_rows(db, source.sql, source.kind)) return false;
  }
  return true;
}

bool search_index_builder::add_rows(orm::dbo& db, const char* sql, std::uint8_t kind) {
  orm::sqlite3stmt stmt(db.db(), sql);
  for (;;) {
    const int step = stmt.step();
    if (step == SQLITE_DONE) return true;
    if (step != SQLITE_ROW) {
      // An index that misses rows must not replace a complete one.
      _error = std::string("query failed (") + sqlite3_errstr(step) + "): " + sql;
      return false;
    }
    const std::int64_t id = stmt.column_int64(0);
    const char* text = stmt.column_text(1);
    // A row left out here still counts in rows() and still reaches the observer.
    if (id <= 0 || id >= kSearchRowIdLimit) {
      ++_left_out;
    } else if (text != nullptr && *text != '\0') {
      const std::string normalised = simstring::normalise_text(text);
      // Normalising may leave nothing of a text that was not empty, hence the second check. The
      // cast loses nothing because the id was tested against the limit above.
      if (!normalised.empty() &&
          !_writer.insert(normalised, static_cast<std::uint32_t>(id), kind)) {
        _error = _writer.error();
        return false;
      }
    }
    ++_rows;
    if (_observer) _observer(kind, id);
    // Relaxed order is enough, as the flag only asks for a stop and no other data is read on the
    // strength of it.
    if (_cancel->load(std::memory_order_relaxed)) {
      _cancelled = true;
      _error = "cancelled";
      return false;
    }
  }
}

bool search_index_builder::close() {
  if (_writer.close()) return true;
  _error = _writer.error();
  return false;
}

}  // namespace core2
