// core2::merge_playlists: the playlist phase of a merge (db_merger runs it
// after the song phases). Playlists of the received file (src, the peer's
// view) are paired with this device's (dst) by name, following renames on
// either side; names are compared in Unicode normal form C with the
// library's NOCASE, as the songs' names are, so "rock" and "Rock" are one
// playlist, and so are "Café Mix" composed and decomposed (each device
// keeps its own spelling). Playlists with the local bit (2, the play
// queue) take no part on either side.
//
//   - A src playlist without a partner is created here with its songs, in
//     its order, unless dst deleted a playlist of that name since the peer
//     last merged dst, no earlier than the peer gave the name, or dst has
//     a playlist of that name kept out of the pairing, or the name is
//     longer than the name field accepts (playlist_name_max_chars); the
//     merge summary counts such playlists as skipped.
//   - Paired playlists exchange songs by tag key: a song src holds is
//     added unless dst removed it from the playlist since the peer last
//     merged dst; a song src lacks is removed only when src removed it
//     since dst last merged src. Then the order of the later reorder of
//     the playlist wins (a later addition elsewhere does not undo a
//     reorder); without a reorder on either side (or from a program that
//     does not log them) the order of the later change of the playlist's
//     songs, in the same second the device with the larger store id's.
//     The other side's songs keep their place next to the songs they
//     follow there (merged_order). Entry rows a merge writes keep the
//     peer's time, and the order it takes keeps the time of the reorder
//     it comes from. The peer's removals since dst last merged it of songs
//     that dst's playlist does not hold (also of a playlist a merge creates
//     here) are kept in dst's change log with the peer's time, as if dst
//     had made them: a third device that still holds such a song does not
//     bring it back as an addition, and the removal travels on. A removal
//     later than the one dst knows of the song takes that one's place, at
//     the log's end.
//   - Paired names that differ in letter case only: the later naming
//     wins, in the same second the larger store id's.
//   - A src rename is taken unless dst renamed the playlist strictly later
//     or it already carries the name in another normal form. The names the
//     peer gives or gave a playlist paired or created here (since dst last
//     merged the peer) that dst's playlist does not carry are kept in dst's
//     log as names it left, with the time of its latest naming (at most
//     100 of them per playlist and merge): where dst kept another name,
//     the peer's playlist and a third device's copy under the peer's name
//     still pair with it later. A src playlist does not pair through a
//     name a dst playlist left when src deleted that dst playlist under
//     the name it carries now (the deletion knew its naming): it is
//     another playlist.
//     A name another playlist carries: the src playlist is merged into that
//     one instead; a name taken otherwise gets " (1)", " (2)", ... (at most
//     100 tries). The rename keeps the time of the peer's rename.
//   - A playlist the peer deleted since dst last merged it is deleted here
//     by name, unless it is local (bit 2), or dst put songs into it since
//     the peer last merged dst and later than the deletion, or it is
//     another playlist than the one the peer deleted: one named later than
//     the deleted playlist the peer knew (a playlist made again under the
//     name after the peer last saw it). Deletions that record no naming
//     time, and playlists without one (earlier programs), go by time: the
//     playlist stays when dst created it or renamed it to that name since
//     the peer last merged dst and later than the deletion.
//   - Paired playlists keep the later of their two naming times, so that
//     a deletion on either device after the merge covers both. A playlist the peer changed later
//     than dst deleted it is created again, whole. A playlist a merge creates keeps the time of its
//     creation or latest rename on the peer: a copy is as old as what it copies, so a deletion of
//     the original also deletes the copies. A deletion of a name no playlist here carries is kept
//     in dst's change log (row id 0), so that a copy a third device relays later is refused and the
//     deletion travels on.
//
// "The peer last merged dst" is read from the peer's own sync point for dst
// in the file (db_merger::peer_has_seen), as the song phases do.
//
// Threads: runs on the merger's thread, with its connections.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_PLAYLIST_MERGE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_PLAYLIST_MERGE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orm/dbo.h"

namespace core2 {

class db_merger;

// Orders names as the NOCASE collation does.
struct nocase_less {
  bool operator()(const std::string& a, const std::string& b) const;
};

// A playlist's name as the pairing sees it: as spelled (what is stored and
// travels on) and in normal form C (utils/unicode_normal_form.h), in which
// names are compared.
struct playlist_name {
  explicit playlist_name(std::string name);
  std::string spelled;
  std::string nfc;
};

// Orders playlist names as the NOCASE collation orders their normal form C.
struct playlist_name_less {
  bool operator()(const playlist_name& a, const playlist_name& b) const;
};

// A deletion of a playlist name in a change log: when, and the naming time
// of the playlist it removed as the deleting device knew it (0 unknown:
// from a program that does not record it).
struct playlist_deletion {
  std::int64_t time = 0;
  std::int64_t knew = 0;
};

// One side's playlists as the pairing sees them.
struct playlist_side {
  // Name -> a current playlist's id, or the negated id of a playlist
  // renamed away from that name since the position.
  std::map<playlist_name, std::int64_t, playlist_name_less> names;
  // Playlist id -> the time of its latest rename since the position.
  std::map<std::int64_t, std::int64_t> renames;
  // Names of playlists deleted since the position, less those in names,
  // with the time of the latest deletion and the latest naming time one
  // of them knew.
  std::map<playlist_name, playlist_deletion, playlist_name_less> deleted;
};

// The order a merge gives a playlist's songs `held` (dst's, after the
// merge's additions and removals): the songs of `winner` (the order of the
// side whose order wins) in its order, then each other song of `held` as
// it stands in `loser` (the other side's order): after the song it follows
// there, or at the front when it follows none, or at the end when only
// songs the winner lacks follow it there (it was appended).
std::vector<std::int64_t> merged_order(const std::vector<std::int64_t>& winner,
                                       const std::vector<std::int64_t>& loser,
                                       const std::vector<std::int64_t>& held);

// Reads `db`'s side from change-log position `position` on. The status of
// the statement that failed (the side is then incomplete), ok otherwise.
orm::status collect_playlists(orm::dbo& db, std::int64_t position, playlist_side& side);

// The phase; failed statements are counted on the merger.
void merge_playlists(db_merger& merger);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_PLAYLIST_MERGE_H_
