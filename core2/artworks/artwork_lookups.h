// Look-ups of the artworks of songs that have none, in "get_artwork"
// requests of at most 100 ids: what the missing and remote artworks
// commands share (get_missing_artworks_command.h,
// get_remote_artworks_command.h).
//
// Threads: on the async-queue worker (the caller's connection).
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_LOOKUPS_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_LOOKUPS_H_

namespace core2 {

// Runs `sql` (one column of server ids) on database `db_id` and posts a
// priority-0 "get_artwork" for each run of up to 100 ids in the query's
// order, tagged with `db_id`, answered to the artwork manager. Answers the
// number of requests posted (0 when the query failed, with an error line).
int post_artwork_lookups(const char* sql, int db_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_LOOKUPS_H_
