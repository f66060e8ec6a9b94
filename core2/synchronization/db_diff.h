// db_diff: writes the diff database that a peer asked for: every row of
// this library touched after change-log position N, the settings table,
// the sync points, the change-log rows themselves and the presence blob
// (synchronization/presence.h).
//
//   N = 0  a page-by-page copy of the whole library through SQLite's
//          backup API, then "sp_songs" emptied;
//   N > 0  a file with the plain library schema (no triggers), filled
//          through "ATTACH" with INSERT ... SELECT statements.
// Either way the file ends in journal mode "delete" and holds the table
// "presence" when this device has local songs with server ids.
//
// The incremental copy reads the library in one read transaction, so a
// change made by another connection while it runs is either wholly in the
// file (the change-log row and the rows it names) or not at all.
//
// Answers: N = 0: 1 done, -1 failed. N > 0: the number of change-log rows
// written (0: nothing changed), -2 the file could not be prepared or
// attached, -3 a copy statement failed.
//
// A position N past the end of this library's log (the asker merged
// changes this library no longer holds: it was restored from an older
// copy, or is a copy of another library) gets a whole copy instead, as
// N = 0 does (1 done, -1 failed). Every file tells, in its settings, the
// position it starts from (kDiffPositionKey: "0" for a whole copy) and an
// incremental one what this library's log holds at that position
// (kDiffAnchorKey, change_log_anchor), so that the asker can tell a log
// that is no longer the one it merged. Peers of earlier programs pass over
// both keys.
//
// Thread safety: runs on the thread that owns `db`, which must have no open
// transaction.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DB_DIFF_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DB_DIFF_H_

#include <cstdint>
#include <functional>
#include <string>

namespace orm {
class dbo;
}

namespace core2 {

// Called between the copying steps of an incremental diff with the step's
// number (1 after the settings and sync points, 2 after the gathered rows),
// for tests that change the library in the middle of a diff.
using diff_step_hook = std::function<void(int step)>;

int db_diff(orm::dbo& db, const std::string& path, std::int64_t n, bool debug,
            const diff_step_hook& hook = diff_step_hook());

// The settings keys of a diff file.
inline constexpr const char* kDiffPositionKey = "diff_position";
inline constexpr const char* kDiffAnchorKey = "diff_anchor";

// What the change log of `schema` ("main" for the library's own) holds at
// `position`, as one text ("<position>:<codes, ids, time, hash of the
// description>", then "|<token>" where the library notes the history epoch
// of the position: dbschema/library_history.h). With no row there (a later
// change of the same object moved it on) the row part is empty; with
// neither row nor epoch the whole text is. False when the read failed.
// The text is as long as the row makes it: one built from a peer's file is
// bounded as every text of a peer before it is kept (peer_bounds.h).
bool change_log_anchor(orm::dbo& db, const char* schema, std::int64_t position,
                       std::string& anchor);

// Whether two anchors of one position (what a peer's log holds there now,
// what it held when it was merged) tell one history: their epochs agree
// where both have one, and their rows where both have one. Anchors of
// other positions, or empty ones, tell nothing and pass.
bool same_history(const std::string& anchor, const std::string& merged);

// How much of this library's log a peer still holds that merged it up to
// `position`, where the log then held `merged` (the anchor the peer kept):
// `position` where the histories agree there; where they parted since (this
// library was restored from an older copy of itself, or copied), the
// positions of the epoch `merged` names that this library still holds, or
// 0 when it holds none of that epoch. False when a read failed.
bool position_still_shared(orm::dbo& db, std::int64_t position, const std::string& merged,
                           std::int64_t& shared);

// How long the last full copy on this thread held the library connection,
// in microseconds.
std::int64_t last_backup_hold_us();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DB_DIFF_H_
