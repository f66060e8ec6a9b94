/*
 * Compares a song's fields in one text form, whether they come from the library's row by SQL or
 * from a song object filled from its file, and lets that comparison decide which value stays.
 * record_song_edits runs after the editor's update and stores the earlier text of a changed field;
 * keep_song_edits runs while the row still holds the user's values and either copies them into the
 * object or deletes the record. Both readings must write a value alike, or a difference of form
 * would count as a change.
 */
#include "music_library/song_edits.h"

#include <string>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/artwork.h"
#include "dbschema/genre.h"
#include "orm/dbo.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr int kFirstField = static_cast<int>(song_field::title);

int code(song_field f) { return static_cast<int>(f); }

// The same value for a field: a missing value and an empty text are one.
bool same_value(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.value_or(std::string()) == b.value_or(std::string());
}

std::optional<std::string> text_of(const orm::sqlite3stmt& row, int column) {
  // SQLite gives an integer column as decimal text, so a duration of 180 arrives as "180", just as
  // std::to_string writes it in values_of. The text is copied because SQLite's pointer does not
  // outlast the statement's next step or reset.
  const char* text = row.column_text(column);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The text `sql` (one bound id) answers, or nullopt for no id, no row or NULL.
std::optional<std::string> name_of(orm::dbo& db, const char* sql, std::int64_t id) {
  if (id <= 0) return std::nullopt;
  orm::sqlite3stmt find(db.db(), sql);
  find.bind_int64(1, id);
  if (find.step() != SQLITE_ROW) return std::nullopt;
  return text_of(find, 0);
}

template <typename T>
std::int64_t id_of(const orm::lazy_ref<T>& ref, std::int64_t T::*key) {
  const T* row = ref.peek();
  return row == nullptr ? 0 : row->*key;
}

// The values of a song row read from its file and not yet written.
song_field_values values_of(orm::dbo& db, const song& s) {
  song_field_values v;
  v[code(song_field::title)] = s.song_title;
  v[code(song_field::duration)] = std::to_string(s.song_duration);
  v[code(song_field::copyright)] = s.song_copyright;
  v[code(song_field::track)] = std::to_string(s.song_track);
  v[code(song_field::disc_number)] = std::to_string(s.song_disc_number);
  v[code(song_field::year)] = std::to_string(s.song_year);
  // The referenced names are looked up by id in the same columns that read_song_field_values
  // selects, so both readings yield the same text for the same row.
  v[code(song_field::artist)] = name_of(db, "SELECT artist_name FROM artists WHERE artist_id = ?",
                                        id_of(s.song_artist, &artist::artist_id));
  v[code(song_field::album)] = name_of(db, "SELECT album_name FROM albums WHERE album_id = ?",
                                       id_of(s.song_album, &album::album_id));
  v[code(song_field::genre_set)] =
      name_of(db, "SELECT genset_text FROM genre_sets WHERE genset_id = ?",
              id_of(s.song_genre_set, &genre_set::genset_id));
  return v;
}

// The columns of the user's row that a kept edit takes back.
struct user_row {
  std::string title, copyright;
  std::int64_t duration = 0;
  std::int32_t track = -1, disc_number = -1, year = -1;
  std::int64_t artist_id = 0, album_id = 0, genset_id = 0, artwork_id = 0;
};

bool read_user_row(orm::dbo& db, std::int64_t id, user_row& out) {
  orm::sqlite3stmt row(db.db(),
                       "SELECT song_title, song_duration, song_copyright, song_track, "
                       "song_disc_number, song_year, song_artist_id, song_album_id, "
                       "song_genset_id, song_artwork_id FROM songs WHERE song_id = ?");
  row.bind_int64(1, id);
  if (row.step() != SQLITE_ROW) return false;
  // The numbers are positions in the select list above and must move with it.
  row.get_string(0, out.title);
  row.read_int64(1, out.duration);
  row.get_string(2, out.copyright);
  row.read_int(3, out.track);
  row.read_int(4, out.disc_number);
  row.read_int(5, out.year);
  row.read_int64(6, out.artist_id);
  row.read_int64(7, out.album_id);
  row.read_int64(8, out.genset_id);
  row.read_int64(9, out.artwork_id);
  return true;
}

// Points `ref` at the row whose key `key` of a T is `id` (none for 0).
template <typename T>
void point_at(orm::dbo& db, orm::lazy_ref<T>& ref, std::int64_t T::*key, std::int64_t id) {
  if (id <= 0) {
    ref.reset();
    return;
  }
  T row;
  row.*key = id;
  ref.set(db, &row, false);
}

// Gives field `f` of `s` the user's value.
void take_back(orm::dbo& db, song& s, song_field f, const user_row& user) {
  // Changes the object alone; the caller still has to write it. A field added to song_field needs
  // a case here as well as a slot in values_of and a column in read_song_field_values.
  switch (f) {
    case song_field::title:
      s.song_title = user.title;
      break;
    case song_field::duration:
      s.song_duration = user.duration;
      break;
    case song_field::copyright:
      s.song_copyright = user.copyright;
      break;
    case song_field::track:
      s.song_track = user.track;
      break;
    case song_field::disc_number:
      s.song_disc_number = user.disc_number;
      break;
    case song_field::year:
      s.song_year = user.year;
      break;
    case song_field::artist:
      point_at(db, s.song_artist, &artist::artist_id, user.artist_id);
      break;
    case song_field::album:
      point_at(db, s.song_album, &album::album_id, user.album_id);
      break;
    case song_field::genre_set:
      point_at(db, s.song_genre_set, &genre_set::genset_id, user.genset_id);
      break;
    default:
      break;
  }
}

}  // namespace

song_field_values read_song_field_values(orm::dbo& db, std::int64_t song_id) {
  song_field_values v;
  // Subqueries rather than inner joins: a song without an artist still gives its row, with NULL in
  // that column. The columns stand in song_field order, because the loop below takes column 0 for
  // the first code, column 1 for the next and so on.
  orm::sqlite3stmt row(db.db(),
                       "SELECT s.song_title, s.song_duration, s.song_copyright, s.song_track, "
                       "s.song_disc_number, s.song_year, (SELECT artist_name FROM artists WHERE "
                       "artist_id = s.song_artist_id), (SELECT album_name FROM albums WHERE "
                       "album_id = s.song_album_id), (SELECT genset_text FROM genre_sets WHERE "
                       "genset_id = s.song_genset_id) FROM songs s WHERE s.song_id = ?");
  row.bind_int64(1, song_id);
  if (row.step() != SQLITE_ROW) return v;
  for (int f = kFirstField; f <= kLastSongField; ++f) v[f] = text_of(row, f - kFirstField);
  return v;
}

bool record_song_edits(orm::dbo& db, std::int64_t song_id, const song_field_values& before) {
  const song_field_values after = read_song_field_values(db, song_id);
  // With a file title of A edited to B and then to C, the first edit stores A; the second offers
  // B, which the insert ignores, so A stays the value to compare a rescan with.
  orm::sqlite3stmt record(db.db(),
                          "INSERT OR IGNORE INTO song_edits (se_song_id, se_field, se_file_value) "
                          "VALUES (?, ?, ?)");
  for (int f = kFirstField; f <= kLastSongField; ++f) {
    if (same_value(before[f], after[f])) continue;
    // SQLite takes no new bindings on a stepped statement until it is reset, so the reset has to
    // come at the end of each pass.
    orm::statement_reset after_use(record);
    record.bind_int64(1, song_id);
    record.bind_int(2, f);
    if (before[f]) {
      record.bind_string(3, *before[f]);
    } else {
      record.bind_null(3);
    }
    const int done = record.step();
    // Stops at the first failure; records inserted for earlier fields stay in the caller's
    // transaction.
    if (orm::is_sqlite_error(done)) {
      write_error_log("record_song_edits: song %lld field %d: %s", static_cast<long long>(song_id),
                      f, record.status_of(done).to_string().c_str());
      return false;
    }
  }
  return true;
}

bool keep_song_edits(orm::dbo& db, std::vector<song>& updates, const std::vector<bool>& read) {
  if (updates.empty()) return true;
  orm::sqlite3stmt edits(db.db(),
                         "SELECT se_field, se_file_value FROM song_edits WHERE se_song_id = ?");
  orm::sqlite3stmt forget(db.db(), "DELETE FROM song_edits WHERE se_song_id = ? AND se_field = ?");
  if (!edits.is_prepared() || !forget.is_prepared()) {
    write_error_log("keep_song_edits: the edits cannot be read");
    return false;
  }
  bool ok = true;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    // A file whose tags could not be read tells nothing of its values.
    if (i >= read.size() || !read[i]) continue;
    song& s = updates[i];
    // The records are gathered first, so the select is finished and reset before a delete touches
    // the table it reads.
    std::vector<std::pair<int, std::optional<std::string>>> recorded;
    {
      orm::statement_reset after_use(edits);
      edits.bind_int64(1, s.song_id);
      int step;
      while ((step = edits.step()) == SQLITE_ROW)
        recorded.emplace_back(static_cast<int>(edits.column_int64(0)), text_of(edits, 1));
      if (step != SQLITE_DONE) ok = false;
    }
    if (recorded.empty()) continue;
    user_row user;
    if (!read_user_row(db, s.song_id, user)) continue;  // gone meanwhile
    // Taken before the loop, so a value that take_back puts into the song cannot enter a later
    // comparison.
    const song_field_values file = values_of(db, s);
    bool kept_artist_or_album = false;
    for (const auto& [field, file_value] : recorded) {
      // A code outside the range could index outside the array; such a record is left where it is.
      if (field < kFirstField || field > kLastSongField) continue;
      const song_field f = static_cast<song_field>(field);
      // Say the record holds A and the library's row B: a file that still says A leaves the song
      // with B, while one that now says C leaves it with C and drops the record.
      if (same_value(file[field], file_value)) {
        take_back(db, s, f, user);
        kept_artist_or_album |= f == song_field::artist || f == song_field::album;
        continue;
      }
      // The file's value changed since the edit: it wins.
      orm::statement_reset after_use(forget);
      forget.bind_int64(1, s.song_id);
      forget.bind_int(2, field);
      if (orm::is_sqlite_error(forget.step())) ok = false;
    }
    if (kept_artist_or_album) point_at(db, s.song_artwork, &artwork::artwork_id, user.artwork_id);
  }
  if (!ok) write_error_log("keep_song_edits: the edits were not all read or changed");
  return ok;
}

}  // namespace core2
