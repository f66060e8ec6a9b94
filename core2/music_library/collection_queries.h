// The SQL of the library's lists: the row selects that read full records
// of each collection kind (with the suffix behind their id condition), and
// the condition that limits song lists to the visible sync points, and the
// reader of an id query's ids.
//
// Collection modes (`collection_mode`, the builders' mode argument):
//   1 every row;
//   2 local rows only (songs without sync point; other kinds with more
//     songs than remote songs), written into the id query by the builder;
//   3 song lists: local songs plus those held by a visible sync point;
//   4 song lists: songs held by sync points, except the visible ones.
// Modes 3 and 4 act like 1 for the other kinds.
//
// Thread safety: constants and pure functions; read_id_list runs on the
// calling thread's connection.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_QUERIES_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_QUERIES_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "orm/bound_sql.h"
#include "orm/dbo.h"

namespace core2 {

// Collection modes (the builders' mode argument, stored with the collection).
enum collection_mode : int {
  mode_every_row = 1,
  mode_local_only = 2,
  mode_local_and_visible = 3,
  mode_hidden_sync_points = 4,
};

namespace collection_sql {

// Row selects, with the suffixes their window loads and single fetches
// append after the id condition.
extern const char* const song_select;
extern const char* const artist_select;
extern const char* const artist_suffix;
extern const char* const album_select;
extern const char* const album_suffix;
extern const char* const genre_select;
extern const char* const genre_suffix;
extern const char* const playlist_select;
extern const char* const recognized_song_select;

}  // namespace collection_sql

// The id query of a song list in mode 3 or 4 with the condition for the
// `visible` sync points inserted before its last ORDER BY, their ids bound
// after the query's own values; other modes give the query unchanged.
orm::bound_sql with_sync_point_condition(const orm::bound_sql& id_query, int mode,
                                         const std::set<std::int64_t>& visible);

// Reads the first column of `q` (cut to 32 bits) into `ids` and, with
// `with_positions`, its second into `positions`, on `db`. After every slice
// of 5,000 rows it asks `go_on` (when given) and stops when that says no.
// The status of the read: a failure keeps the ids read before it.
orm::status read_id_list(orm::dbo& db, const orm::bound_sql& q, bool with_positions,
                         std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& positions,
                         const std::function<bool()>& go_on = nullptr);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTION_QUERIES_H_
