// core2::db_merger: merges a database received from a peer (src, the
// peer's diff database) into this device's library (dst).
//
// Songs are matched across devices by their tag key (the title followed by
// the artist name of their first-inserted row in "const_songs", compared
// with the library's NOCASE) and content hash (0 matches any hash), in one
// merge walk over both sides sorted the same way. run() goes through the
// phases: the peer's sync point, third-device sync points, the walk, new
// songs (not when dst deleted the song since the peer last merged dst, as
// the peer's sync point for dst in the file tells and as far as dst's log
// is still the history the peer merged, no earlier than the peer's change
// of it; a peer's copy of a song of dst's own comes back only after such
// a deletion, as the peer's), updates of matched songs (field by field
// against each side's first-inserted row: a field one side changed takes
// that side's value, one both changed the later change's; in the same
// second an edit before an untouched copy, then the device with the
// larger store id; the time of a change travels with the song, and a dst
// version the peer lacks is logged again so that it reaches the peer),
// deletions (what the peer deleted since dst last merged it, unless dst
// changed the song later; the deletion keeps the peer's time; a deletion
// of a song dst does not hold is kept in dst's change log, the later one
// where dst knows an earlier, so that a copy relayed by a third device is
// refused and the deletion travels on),
// playlists (synchronization/playlist_merge.h unless set_playlist_phase
// gives another), the peer's presence into "sp_songs", and the peer sync
// point's positions (and, where the peer merged dst's log in a history dst
// no longer holds up to its very end, dst's last row moved on, so that
// the peer's next request meets dst's history). Writes go in transactions
// of at most 1000 rows so that other writers get the library between
// batches. What it leaves out on purpose (songs without a web-service id
// or title, songs deleted here, playlists whose name does not fit) the
// summary counts with the reason.
//
// When a field changed is read from the libraries' "song_field_times"
// (dbschema/song_field_times.h), which the peer's file carries: each side
// of a field counts with the time it last changed there (or on the device
// it was taken from), so a change the other side has already merged loses
// to any later change of that field. A field without a recorded time
// counts with the song's change time when it differs from the song's
// first-inserted row, as untouched otherwise; a value dst takes from a
// peer that never changed it, spelled otherwise than dst's first row, is
// recorded as older than any change. A file without the table
// (from a program that does not keep the times) or a library without it
// merge by the song's change time alone, as such a program merges; the
// fields dst takes keep the time they carried on the peer.
//
// A statement that fails does not stop the phases, but the merge is then
// incomplete: the peer's sync point keeps its positions, so the next merge
// with that peer asks for the same changes again. A walk that cannot read
// either side ends the merge before anything is written.
//
// No song is stored without a title (the importer's rule): the peer's
// songs without one are passed over.
//
// Threads: one merger on the thread that owns both connections; neither
// may have an open transaction.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DB_MERGER_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DB_MERGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/kv_store.h"
#include "dbschema/song.h"
#include "dbschema/song_with_tag.h"
#include "dbschema/sync_point.h"
#include "orm/dbo.h"
#include "orm/query_result.h"
#include "orm/row_modifier.h"
#include "orm/sqlite3stmt.h"
#include "orm/status.h"
#include "synchronization/playlist_merge.h"

namespace core2 {

struct song_with_tag;

// What one merge changed in dst.
struct merge_summary {
  int songs_added = 0;
  int songs_updated = 0;
  int songs_deleted = 0;
  int playlists_changed = 0;
  int failed_statements = 0;
  // What the merge left out on purpose, and why.
  int skipped_without_server_id = 0;   // the peer's songs without a web-service id
  int skipped_without_title = 0;       // the peer's songs without a title
  int skipped_deleted_here = 0;        // deleted here later than the peer's change
  int skipped_unknown_sync_point = 0;  // songs of a device dst cannot name
  int skipped_playlists = 0;           // playlists whose name is too long or taken
  int refused_from_peer = 0;  // rows whose texts or sync point break synchronization/peer_bounds.h
  int kept_against_deletion = 0;  // changed here later than the peer deleted them
  // The peer's change log is not the one this device merged up to its
  // position (the peer was restored from an older copy of its library, or
  // is a copy of another): nothing was merged, the peer's positions were
  // set back to 0, so that the next sync with it takes its whole library.
  bool history_changed = false;
  // The peer sent its whole library although asked from a position (its
  // log no longer reaches it): merged as a first merge.
  bool whole_library_again = false;
  int skipped() const {
    return skipped_without_server_id + skipped_without_title + skipped_deleted_here +
           skipped_unknown_sync_point + skipped_playlists + refused_from_peer;
  }
  // Whether the merge brought anything: nothing applied while something
  // was skipped or failed means the peer's changes could not be taken.
  int applied() const { return songs_added + songs_updated + songs_deleted + playlists_changed; }
};

class db_merger {
 public:
  // The playlist phase: runs after the song phases with the merger, whose
  // songs map names the dst song of every src song the merge knows. By
  // default merge_playlists (synchronization/playlist_merge.h).
  using playlist_phase = std::function<void(db_merger&)>;

  // Makes sure dst has a sync point named after src's store id (of src's
  // store type, 1 when empty), with `description` in sp_data when given.
  db_merger(orm::dbo& src, orm::dbo& dst, const std::optional<std::string>& description, bool flag);
  ~db_merger();
  db_merger(const db_merger&) = delete;
  db_merger& operator=(const db_merger&) = delete;

  // False when dst has no sync point for the peer (or src names no store).
  bool run();

  // Batches of at least this many new songs are stored in bulk
  // (dbschema/bulk_song_insert.h); the default pays from a few hundred on.
  // SIZE_MAX keeps every song on the per-row triggers.
  static constexpr std::size_t kBulkThreshold = 256;
  void set_bulk_threshold(std::size_t songs) { _bulk_threshold = songs; }

  // Whether every statement of the last run succeeded.
  bool complete() const { return _summary.failed_statements == 0; }
  const merge_summary& summary() const { return _summary; }
  // File names of the local songs the merge deleted.
  const std::vector<std::string>& deleted_files() const { return _deleted_files; }
  const std::map<std::int64_t, std::int64_t>& songs_map() const { return _songs_map; }
  const sync_point& peer_sync_point() const { return _peer; }
  // How far the peer has merged dst's change log, as the peer's own sync
  // point for dst in the file records it (0: it has seen nothing), and no
  // further than dst's log is still the one it merged (dst was restored
  // from an older copy since: its later positions hold other changes).
  // dst's sync point for the peer cannot tell: it moves whenever dst
  // merges. Known once run() has begun.
  std::int64_t peer_has_seen() const { return _peer_seen; }
  // Which side's change wins where two changes of one thing carry the same
  // time: the device with the larger store id, the same on both devices.
  bool src_wins_ties() const { return _src_store_id > _dst_store_id; }
  orm::dbo& src() { return _src; }
  orm::dbo& dst() { return _dst; }
  void set_playlist_phase(playlist_phase phase) { _playlist_phase = std::move(phase); }
  // Counts a failed statement of a phase run from outside.
  void note_failure() { ++_summary.failed_statements; }
  // Counts a playlist the playlist phase created, changed or deleted.
  void note_playlist_changed() { ++_summary.playlists_changed; }
  // Counts a playlist of the peer the playlist phase could not take.
  void note_playlist_skipped() { ++_summary.skipped_playlists; }
  // Counts and logs a row of the peer refused for `why` (peer_bounds.h).
  void note_refused(const char* what, const char* why);
  // dst's time when the merge began (seconds since 1970). The peer's times
  // later than it count as it: a device whose clock runs ahead cannot make
  // its changes later than what happens here after the merge.
  std::int64_t now() const { return _now; }

 private:
  // A song's change-log row: id (0 when none), time, and whether it is an
  // edit (not the song's insertion).
  struct change {
    std::int64_t id = 0;
    std::int64_t time = 0;
    bool edit = false;
  };
  // The recorded change times of one song's fields, by field code.
  using field_times = std::map<std::int32_t, std::int64_t>;
  struct keyed_song {
    std::int64_t id;
    std::string tag_key;
    std::int32_t hash;
  };
  using sync_point_map = std::map<std::string, sync_point>;

  void load_sync_points(orm::dbo& db, sync_point_map& map);
  // Count and log a failed statement of either library, with the reason
  // its status kept from the failure; true when it succeeded.
  bool check(const orm::status& outcome);
  bool check(const orm::query_result& got);

  // Puts temporary views over src's change log and field times that
  // bound every time to _now (the phases read src through them).
  void bound_peer_times();
  // Whether src's change log continues the one dst merged up to its
  // position for the peer; when it does not, sets the positions back
  // (summary().history_changed). A whole copy sent for a position is
  // merged as a first merge; a file that starts past dst's position is
  // not merged.
  bool check_history();
  // Refuses (counts and logs) a peer's song whose texts break the bounds.
  bool refused(song_with_tag& row);
  // Finds how far the peer has merged dst's log (peer_has_seen).
  void find_what_peer_has_seen();
  // Where the peer merged dst's log in a history dst no longer holds, up
  // to the end of dst's log: moves dst's last row on.
  void show_peer_the_history_it_lacks();
  void merge_sync_points();
  bool walk_songs();
  // Pairs songs the walk left alone on both sides that are one song of
  // one store whose content hash changed there (another tool rewrote the
  // file): same tag key, same server id, dst's row a copy of a song the
  // same store holds, and the same file on that store (its name when the
  // song came in), or, where a side knows no name, the only such row on
  // each side. Twins of one tag key and server id are never paired by
  // tags alone. Paired rows get id 0 in the lists.
  void match_rehashed_songs(std::vector<keyed_song>& src_only, std::vector<keyed_song>& dst_only);
  void insert_new_songs();
  void update_matched_songs();
  void delete_songs();
  void record_foreign_deletions();
  void merge_presence();
  void advance_peer();

  // A song the insert phase stored, with what remains to be done for it
  // once its batch is stored.
  struct inserted_song {
    song_with_tag row;       // as stored, its id set
    song_with_tag* current;  // the peer's current row when its tags differ
    std::int64_t src_id;
    std::uint32_t changed;  // bit i: field i of the merged fields differs from the first row
  };
  // Inserts a src song (its first-inserted row) and adds it to `inserted`;
  // complete_inserted_song then gives it the tags of `current`, the peer's
  // current row of it (null when it has none), and the peer's change time.
  // `as_peers` gives it the peer's sync point whatever device it names.
  bool insert_song(song_with_tag& row, song_with_tag* current, bool as_peers,
                   std::vector<inserted_song>& inserted);
  void complete_inserted_song(inserted_song& song, const field_times* peer_times);
  // Adds a recorded field time read from a library or file to `times`.
  static void note_field_time(field_times& times, std::int64_t field, std::int64_t time);
  // Reads a song's recorded field times on `db` (src or dst).
  field_times read_field_times(orm::dbo& db, std::int64_t id);
  // Records on dst when field `field` of a song last changed; a negative
  // time (untouched) removes the record.
  void write_field_time(std::int64_t dst_id, std::int32_t field, std::int64_t time);
  void clear_field_times(std::int64_t dst_id);
  // Writes `row` over its dst row through the kept updater.
  orm::query_result update_song(song& row);
  void relog(std::int64_t dst_id, const change& c);
  // Gives dst's change-log row of a song the time and kind of `c`.
  void carry_change(std::int64_t dst_id, const change& c);
  std::int64_t map_artist(song_with_tag& row);
  std::int64_t map_album(song_with_tag& row);
  std::int64_t map_genre_set(song_with_tag& row);
  // Points `target`'s artist, album and genre set at the dst rows of
  // `source`'s (read on src).
  void point_at_dst_rows(song_with_tag& source, song_with_tag& target);
  void point_at_dst_artist(song_with_tag& source, song_with_tag& target);
  void point_at_dst_album(song_with_tag& source, song_with_tag& target);
  void point_at_dst_genre_set(song_with_tag& source, song_with_tag& target);
  // A statement prepared once per merge on `db`; reset it after use.
  orm::sqlite3stmt& kept(orm::dbo& db, const char* sql);
  // A song deletion of a change log: content hash and time, by tag key.
  struct deletion {
    std::int32_t hash;
    std::int64_t time;
  };
  using deletion_map = std::multimap<std::string, deletion, nocase_less>;
  bool load_deletions(orm::dbo& db, std::int64_t from, std::int64_t to, deletion_map& out);
  // The time of the latest deletion of `s` in `deletions`, if any.
  static std::optional<std::int64_t> find_deletion(const deletion_map& deletions,
                                                   const keyed_song& s);
  // When the peer deleted `s` since dst last merged it.
  std::optional<std::int64_t> deleted_by_peer(const keyed_song& s);
  // When dst deleted `s` since the peer last merged dst (`whole_log`: ever).
  std::optional<std::int64_t> deleted_here(const keyed_song& s, bool whole_log);
  // A song's change on src (from one read of src's log) or on dst; id 0
  // when none.
  change src_change_of(std::int64_t src_id);
  change dst_change_of(std::int64_t dst_id);
  std::string src_songs_query(const std::string& where);

  orm::dbo& _src;
  orm::dbo& _dst;
  kv_store_snapshot _src_kv;
  kv_store_snapshot _dst_kv;
  std::string _src_store_id;
  std::string _dst_store_id;
  sync_point_map _src_points;
  sync_point_map _dst_points;
  sync_point _peer;
  bool _has_peer = false;
  std::int64_t _peer_seen = 0;
  // The position the peer's sync point for dst records.
  std::int64_t _peer_position_here = 0;
  std::int64_t _src_max = 0;
  std::int64_t _dst_max = 0;
  std::int64_t _now = 0;
  // Whether src names a store that may become a sync point here.
  bool _src_store_ok = false;
  std::set<std::string> _known_points;
  // Whether src and dst keep the songs' field times.
  bool _src_field_times = false;
  bool _dst_field_times = false;

  std::map<std::int64_t, std::int64_t> _artists_map;
  std::map<std::int64_t, std::int64_t> _albums_map;
  std::map<std::int64_t, std::int64_t> _gensets_map;
  std::map<std::int64_t, std::int64_t> _songs_map;

  std::vector<std::int64_t> _new_songs;
  std::vector<std::pair<std::int64_t, std::int64_t>> _matched;
  std::vector<keyed_song> _deletion_candidates;
  std::vector<std::string> _deleted_files;

  merge_summary _summary;
  playlist_phase _playlist_phase;
  std::size_t _bulk_threshold = kBulkThreshold;

  bool _peer_deletions_loaded = false;
  deletion_map _peer_deletions;
  bool _own_deletions_loaded = false;
  deletion_map _own_deletions;
  bool _all_own_deletions_loaded = false;
  deletion_map _all_own_deletions;
  bool _src_changes_loaded = false;
  std::map<std::int64_t, change> _src_changes;
  std::map<std::pair<orm::dbo*, std::string>, std::unique_ptr<orm::sqlite3stmt>> _kept;
  // Modifiers prepared once per merge: preparing a statement on songs
  // compiles every trigger of the table.
  std::unique_ptr<orm::row_inserter<song>> _song_inserter;
  std::unique_ptr<orm::row_updater<song>> _song_updater;
  std::unique_ptr<orm::row_inserter<artist>> _artist_inserter;
  std::unique_ptr<orm::row_inserter<album>> _album_inserter;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DB_MERGER_H_
