// Genre sets: how a song's genre text becomes one row of "genre_sets".
//
// A genre tag often names several genres ("Rock/Pop", "jazz; blues"). The
// library keeps each genre once in "genres", each distinct combination once
// in "genre_sets", and links the two through "gss". A set is identified by
// its canonical text: its genre names in byte order, joined by ", ". A
// genre name has every word capitalised ("hip-hop" is "Hip-Hop").
//
//   orm::transaction t(db);
//   genre_set row;
//   std::int64_t id = resolve_genre_set(db, "rock/POP; rock", row);
//   // row.genset_text == "Pop, Rock"
//
// Threads: a connection belongs to one thread; so do these calls.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_GENRE_SETS_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_GENRE_SETS_H_

#include <cstdint>
#include <set>
#include <string>

#include "dbschema/genre.h"
#include "orm/dbo.h"

namespace core2 {

// The genre names of a genre text. Names are split at any of the characters
// "\\,|/;:\t"; inside a name, words are the runs of characters other than
// blank and hyphen, each capitalised, and joined by the last blank or
// hyphen that stood before them (leading and trailing ones are dropped). A
// name without words is dropped; equal names collapse.
std::set<std::string> split_genre_names(const std::string& text);

// The canonical text of a genre text: its names joined by ", " (empty when
// it names no genre).
std::string canonical_genre_text(const std::string& text);

// The id of the genre set that `text` names, found or inserted together
// with its missing genres and its "gss" links; `out` receives the set's id
// and text. A text stored as a set's text is found as it is with one
// query, whatever its form; any other is brought into canonical form
// first.
//
// Answers 0 when the text names no genre (`out` untouched), -1 when a genre
// row cannot be inserted, -2 when the set row cannot be inserted, -3 when
// one of its "gss" links cannot be inserted (logged); rows
// inserted before a failure stay in the caller's transaction. Needs the
// caller's write transaction.
std::int64_t resolve_genre_set(orm::dbo& db, const std::string& text, genre_set& out);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_GENRE_SETS_H_
