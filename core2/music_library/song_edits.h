// The user's edits of a song's tags, kept across rescans of its file.
//
// The metadata editor changes the library's row only; the file is never
// written. When the file's time changes (touched, restored from a backup,
// copied without its times) a rescan reads its tags again, and each field
// the user edited keeps the user's value unless the file's own value for
// that field has changed since the edit: then the file's new value wins, as
// a later edit would, and the field counts as unedited from then on.
//
// What an edit records (the table "song_edits", dbschema/triggers.h): for
// each field it changed, the value the library had read from the file for
// it before the field was first edited. The fields are those of
// core2::song_field from title to genre set; artist, album and genre set
// are compared by their names and text, numbers as decimal text.
//
//   // the editor, inside its write transaction:
//   song_field_values before = read_song_field_values(db, id);
//   db.update(row);
//   record_song_edits(db, id, before);
//   // the importer, for the re-read songs of a batch before they are
//   // written, inside the batch's transaction:
//   keep_song_edits(db, updates, read);
//
// Threads: every function works on the connection it is given, on that
// connection's thread.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_EDITS_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_EDITS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbschema/song.h"
#include "dbschema/song_field_times.h"

namespace orm {
class dbo;
}  // namespace orm

namespace core2 {

// A song's editable field values, indexed by song_field code (title .. genre
// set); nullopt for a NULL (no artist, no album, no genre set).
using song_field_values = std::array<std::optional<std::string>, kLastSongField + 1>;

// The values the row of `song_id` holds now; all nullopt when it cannot be
// read.
song_field_values read_song_field_values(orm::dbo& db, std::int64_t song_id);

// Records, for each field whose value now differs from `before`, that the
// user edited it, with `before`'s value as the file's, unless the field was
// edited already (its recorded file value stays). False when a record could
// not be written.
bool record_song_edits(orm::dbo& db, std::int64_t song_id, const song_field_values& before);

// For each song of `updates` whose tags were just read again from its file
// (`read[i]` true; the rows are not written yet) with edited fields: a
// field whose value
// read now equals the recorded file value takes the user's value back from
// the library's row (with the row's artwork when artist or album is kept);
// one whose file value changed keeps the file's value, and its record goes.
// False when the records could not be read or changed (the rows are then
// written as read).
bool keep_song_edits(orm::dbo& db, std::vector<song>& updates, const std::vector<bool>& read);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_EDITS_H_
