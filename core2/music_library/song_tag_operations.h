// The operations on a song row's tags that tag storing, the metadata
// editor and the synchronisation merge share: its genre text, and copying
// and comparing its tags.
//
//   orm::transaction t(db);
//   set_genre_text(s, db, "Rock/Pop");   // s now names the set "Pop, Rock"
//   db.update(s);                        // the reference reaches the row
//
// Threads: a song row and a connection belong to one thread; so do these
// calls.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_TAG_OPERATIONS_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_TAG_OPERATIONS_H_

#include <string>

#include "dbschema/song.h"
#include "orm/dbo.h"

namespace core2 {

// The text of the song's genre set (read on first use), or an empty text
// when it has none.
const std::string& genre_text(song& s);

// Points the song's genre-set reference at the set that `text` names
// (resolve_genre_set, music_library/genre_sets.h); an empty text, one that
// names no genre and a failure clear it. False only on a failure. The
// change is the record's; it reaches the database when the row is next
// inserted or updated. Needs the caller's write transaction on `db`.
bool set_genre_text(song& s, orm::dbo& db, const std::string& text);

// Copies the tags of `from` into `to`: tag state, title, duration,
// composer, copyright, track, disc number, year and content hash. Ids, file
// fields and references are left alone.
void copy_tags_to(const song& from, song& to);

// True when the two songs agree in the tags copy_tags_to copies (texts byte
// for byte), in their genre texts, in the names of their artists (or both
// have none) and in the names of their albums (or both have none). Loads
// the references it needs.
bool same_tags(song& a, song& b);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_TAG_OPERATIONS_H_
