#include "synchronization/playlist_merge.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "dbschema/change_log_codes.h"
#include "dbschema/playlist_flags.h"
#include "music_library/metadata.h"
#include "music_library/playlists.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/db_merger.h"
#include "synchronization/peer_bounds.h"
#include "utils/log.h"
#include "utils/nocase_compare.h"
#include "utils/unicode_normal_form.h"

namespace core2 {
namespace {

// A rename onto a taken name tries " (1)" to " (100)". No name longer than
// the name field accepts (playlist_name_fits) is taken from a peer.
constexpr int kRenameTries = 100;
// A merge keeps at most this many of the peer's names of one playlist: far
// more than anyone renames a playlist between two merges.
constexpr int kKeptNamesMax = 100;

const char kEntriesSql[] =
    "SELECT playlist_songs.pls_song_order, const_songs.song_id, const_songs.song_content_hash, "
    "nfc(COALESCE(const_songs.song_title, '') || COALESCE(artists.artist_name, '')) AS "
    "song_tag_used FROM const_songs LEFT JOIN artists ON const_songs.song_artist_id = "
    "artists.artist_id INNER JOIN playlist_songs ON playlist_songs.pls_song_id = "
    "const_songs.song_id WHERE playlist_songs.pls_playlist_id = ? ORDER BY song_tag_used COLLATE "
    "NOCASE, song_content_hash";

// Whether the playlist lost a song of this tag key and hash (0 matches any
// hash, as in the song walk) after the position.
const char kRemovedSql[] =
    "SELECT 1 FROM const_songs LEFT JOIN artists ON const_songs.song_artist_id = "
    "artists.artist_id INNER JOIN change_log ON change_log.cl_rowid_related = const_songs.song_id "
    "WHERE change_log.cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
    " AND change_log.cl_operation = " HV_SQL_CHANGE_LOG_DELETE
    " AND change_log.cl_id > ? "
    "AND change_log.cl_rowid = ? AND (const_songs.song_content_hash = ?3 OR "
    "const_songs.song_content_hash = 0 OR ?3 = 0) AND nfc(COALESCE(const_songs.song_title, '') || "
    "COALESCE(artists.artist_name, '')) = ? COLLATE NOCASE LIMIT 1";

int compare_names(const std::string& a, const std::string& b) {
  return nocase_compare(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                        b.data());
}

struct entry {
  std::int64_t order;
  std::int64_t song_id;
  std::int64_t hash;
  std::string tag_key;
};

// What pairing decided for one src playlist.
struct pairing {
  std::int64_t dst_id;
  std::optional<std::string> new_name;
  std::int64_t rename_time;
};

class playlist_merge {
 public:
  explicit playlist_merge(db_merger& merger)
      : _merger(merger),
        _src(merger.src()),
        _dst(merger.dst()),
        _remote(merger.peer_sync_point().sp_last_sync_remote),
        _seen(merger.peer_has_seen()) {}

  void run() {
    playlist_side src, dst;
    if (!check(collect_playlists(_src, _remote, src)) ||
        !check(collect_playlists(_dst, _seen, dst)))
      return;
    refuse_bad_names(src);
    std::int64_t columns = 0;
    _src_named = check_row(_src.select_first_int64(
                     "SELECT COUNT(*) FROM pragma_table_info('playlists') WHERE name = "
                     "'playlist_named_at'",
                     columns)) &&
                 columns != 0;
    for (const auto& name : src.names)
      if (name.second != 0) _src_names[std::llabs(name.second)].push_back(name.first.spelled);
    _src_renames = src.renames;
    std::map<std::int64_t, pairing> pairs;
    pair_up(src, dst, pairs);
    for (const auto& p : pairs) {
      merge_songs(p.first, p.second.dst_id);
      const std::int64_t named = naming_time(_src, p.first);
      keep_later_naming(p.second.dst_id, named);
      if (p.second.new_name) {
        rename(p.second.dst_id, *p.second.new_name, p.second.rename_time, named);
      } else {
        settle_case(p.first, p.second.dst_id, named);
      }
      orm::transaction t(_dst);
      keep_peer_names(p.first, p.second.dst_id);
    }
    delete_by_name(src.deleted);
  }

 private:
  // Each check notes a failure on the merger and writes its reason to the
  // error log; true when there was none.
  bool check(const orm::status& outcome) {
    if (outcome.ok()) return true;
    write_error_log("playlist_merge: %s", outcome.to_string().c_str());
    _merger.note_failure();
    return false;
  }
  // `code`, which a step of `stmt` answered: true unless it is an error.
  bool check(const orm::sqlite3stmt& stmt, int code) { return check(stmt.status_of(code)); }
  // A step that must give a row (an aggregate's).
  bool check_row(const orm::sqlite3stmt& stmt, int code) {
    if (code == SQLITE_ROW) return true;
    return check(orm::is_sqlite_error(code) ? stmt.status_of(code)
                                            : orm::status::aborted("a row was due and none came"));
  }
  bool check_row(const orm::query_result& got) {
    if (got) return true;
    return check(got.failed() ? got.status() : orm::status::aborted("a row was due and none came"));
  }
  // A write of a playlist's entries, whose failure the caller's rollback
  // logs with its reason.
  bool check_written(bool written) {
    if (!written) _merger.note_failure();
    return written;
  }

  void pair_up(playlist_side& src, playlist_side& dst, std::map<std::int64_t, pairing>& pairs) {
    // dst playlists already paired through a rename of their own: their
    // other names pair no more.
    std::set<std::int64_t> consumed;
    auto usable = [&](std::int64_t value) {
      return value != 0 && consumed.count(std::llabs(value)) == 0;
    };
    for (auto it = src.names.begin(); it != src.names.end(); ++it) {
      const std::int64_t s = it->second;
      if (s == 0) continue;  // an earlier pair took it
      auto target = dst.names.find(it->first);
      // A name a dst playlist left, which src's playlist carries, while src
      // deleted the dst playlist under the name it carries now: src's
      // playlist is another one.
      if (target != dst.names.end() && target->second < 0 && s > 0 &&
          deleted_on_src(-target->second, src.deleted))
        target = dst.names.end();
      if (target != dst.names.end()) {
        if (!usable(target->second)) continue;
      } else if (s < 0) {
        continue;
      } else {
        if (src.renames.count(s) != 0) {
          // Renamed on src: dst may still know it by an older name.
          for (auto later = std::next(it); later != src.names.end(); ++later) {
            if (later->second != -s) continue;
            auto old = dst.names.find(later->first);
            if (old != dst.names.end() && usable(old->second)) {
              target = old;
              break;
            }
          }
        }
        if (target == dst.names.end()) {
          create(s, dst.deleted);
          continue;
        }
      }
      const std::int64_t k = std::llabs(s);
      pairing result{0, std::nullopt, 0};
      auto src_rename = src.renames.find(k);
      if (src_rename != src.renames.end()) {
        result.rename_time = src_rename->second;
        for (auto j = it; j != src.names.end(); ++j) {
          if (j->second == k) result.new_name = j->first.spelled;
          if (j->second == k || j->second == -k) j->second = 0;
        }
      }
      std::int64_t d = std::llabs(target->second);
      for (;;) {
        auto dst_rename = dst.renames.find(d);
        if (dst_rename != dst.renames.end()) {
          consumed.insert(d);
          if (dst_rename->second > result.rename_time) result.new_name.reset();
        }
        if (!result.new_name) break;
        auto carrier = dst.names.find(playlist_name(*result.new_name));
        if (carrier == dst.names.end() || carrier->second <= 0 || carrier->second == d) break;
        // Another dst playlist carries the name: the src playlist joins it.
        d = carrier->second;
        result.new_name.reset();
      }
      result.dst_id = d;
      pairs[k] = result;
    }
  }

  // Whether src deleted dst playlist `d`: a deletion of the name it
  // carries that knew a naming of it no earlier than its own (as
  // delete_by_name judges by naming times).
  bool deleted_on_src(
      std::int64_t d,
      const std::map<playlist_name, playlist_deletion, playlist_name_less>& deleted) {
    std::string name;
    std::int64_t time = 0;
    if (deleted.empty() || !named(_dst, d, name, time)) return false;
    auto gone = deleted.find(playlist_name(name));
    if (gone == deleted.end()) return false;
    const std::int64_t named_at = naming_time(_dst, d);
    return gone->second.knew > 0 && named_at > 0 && named_at <= gone->second.knew;
  }

  // The peer's playlist names and deleted names must be text a library
  // may hold (synchronization/peer_bounds.h): the others are refused.
  void refuse_bad_names(playlist_side& src) {
    for (auto it = src.names.begin(); it != src.names.end();) {
      if (const char* why = peer_text_refusal(it->first.spelled)) {
        _merger.note_refused("a playlist's name", why);
        it = src.names.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = src.deleted.begin(); it != src.deleted.end();) {
      if (const char* why = peer_text_refusal(it->first.spelled)) {
        _merger.note_refused("a playlist's deletion", why);
        it = src.deleted.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The time `db`'s playlist `id` got its name (dbschema/playlist.h), 0
  // when unknown (the peer's file of an earlier program has none).
  std::int64_t naming_time(orm::dbo& db, std::int64_t id) {
    if (&db == &_src && !_src_named) return 0;
    orm::sqlite3stmt read(db.db(),
                          "SELECT COALESCE(playlist_named_at, 0) FROM playlists WHERE "
                          "playlist_id = ?");
    read.bind_int64(1, id);
    const int code = read.step();
    if (code != SQLITE_ROW) {
      check(read, code);
      return 0;
    }
    return std::max<std::int64_t>(0, read.column_int64(0));
  }

  // A dst playlist paired with a peer's of a later naming time takes it:
  // a deletion after the merge, here or there, covers both.
  void keep_later_naming(std::int64_t d, std::int64_t named) {
    if (named <= 0) return;
    orm::sqlite3stmt update(_dst.db(),
                            "UPDATE playlists SET playlist_named_at = ? WHERE playlist_id = ? AND "
                            "COALESCE(playlist_named_at, 0) < ?");
    update.bind_int64(1, named);
    update.bind_int64(2, d);
    update.bind_int64(3, named);
    check(update, update.step());
  }

  // dst playlist `d` is the peer's playlist `s`: the names the peer gives
  // or gave it (since dst last merged the peer) that `d` does not carry
  // are kept in dst's log as names `d` had, with the time of its latest
  // naming. Where the two kept different names (dst renamed it later than
  // the peer, or made it from a playlist the peer had renamed), a later
  // merge of the peer's playlist under the name dst did not take, and a
  // third device that knows it by that name, still find that they are one.
  void keep_peer_names(std::int64_t s, std::int64_t d) {
    auto names = _src_names.find(s);
    std::string current;
    std::int64_t time = 0;
    if (names == _src_names.end() || !named(_dst, d, current, time)) return;
    // The time of its latest rename here, else of the peer's.
    {
      orm::sqlite3stmt read(_dst.db(),
                            "SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE "
                            "cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                            " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE " AND cl_rowid = ?");
      read.bind_int64(1, d);
      if (!check_row(read, read.step())) return;
      time = read.column_int64(0);
    }
    if (time == 0) {
      auto renamed = _src_renames.find(s);
      if (renamed != _src_renames.end()) time = renamed->second;
    }
    if (time <= 0) return;
    orm::sqlite3stmt known(_dst.db(),
                           "SELECT 1 FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                           " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE
                           " AND cl_rowid = ? AND nfc(cl_description) = nfc(?) COLLATE NOCASE");
    orm::sqlite3stmt keep(_dst.db(),
                          "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
                          "cl_rowid_related, cl_description, cl_timestamp) VALUES "
                          "(" HV_SQL_OBJECT_PLAYLIST ", " HV_SQL_CHANGE_LOG_UPDATE ", ?, 0, ?, ?)");
    int kept = 0;
    for (const std::string& name : names->second) {
      if (kept == kKeptNamesMax) break;
      // Its own name, or another playlist's here: pairing finds it.
      if (compare_names(utf8_nfc(name), utf8_nfc(current)) == 0 || name_taken(name, d)) continue;
      {
        orm::statement_reset after_use(known);
        known.bind_int64(1, d);
        known.bind_string(2, name);
        const int code = known.step();
        if (!check(known, code) || code == SQLITE_ROW) continue;
      }
      orm::statement_reset after_use(keep);
      keep.bind_int64(1, d);
      keep.bind_string(2, name);
      keep.bind_int64(3, time);
      if (check(keep, keep.step())) ++kept;
    }
    if (kept != 0) _merger.note_playlist_changed();
  }

  // Whether a dst playlist other than `except` is named `name` (NOCASE, in
  // normal form C).
  bool name_taken(const std::string& name, std::int64_t except) {
    orm::sqlite3stmt find(_dst.db(),
                          "SELECT 1 FROM playlists WHERE nfc(playlist_name) = nfc(?) COLLATE "
                          "NOCASE AND playlist_id <> ?");
    find.bind_string(1, name);
    find.bind_int64(2, except);
    const int code = find.step();
    check(find, code);
    return code != SQLITE_DONE;
  }

  // Creates src's playlist here, unless dst deleted that playlist since
  // the peer last merged dst and the peer changed it no later than the
  // deletion. That playlist: one named no later than the one dst deleted
  // under its name; without naming times, any of the name.
  void create(std::int64_t src_id,
              const std::map<playlist_name, playlist_deletion, playlist_name_less>& deleted) {
    std::string name;
    std::int64_t flags = 0;
    {
      orm::sqlite3stmt read(_src.db(),
                            "SELECT playlist_name, playlist_flags FROM playlists WHERE "
                            "playlist_id = ?");
      read.bind_int64(1, src_id);
      const int code = read.step();
      if (code != SQLITE_ROW) {
        check(read, code);
        return;
      }
      read.get_string(0, name);
      flags = read.column_int64(1);
    }
    // The time of the peer's latest change of the playlist (its name, a
    // song put in; removals, which a song's deletion also brings, do not
    // count); none logged: older than anything logged.
    std::int64_t named_at = 0;
    {
      orm::sqlite3stmt read(_src.db(),
                            "SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE "
                            "(cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                            " OR cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                            ") AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
                            ", " HV_SQL_CHANGE_LOG_UPDATE ") AND cl_rowid = ?");
      read.bind_int64(1, src_id);
      if (!check_row(read, read.step())) return;
      named_at = read.column_int64(0);
    }
    if (const char* why = peer_text_refusal(name)) {
      _merger.note_refused("a playlist's name", why);
      return;
    }
    const std::int64_t named = naming_time(_src, src_id);
    auto gone = deleted.find(playlist_name(name));
    if (gone != deleted.end() && gone->second.time >= named_at) {
      const bool another = gone->second.knew > 0 && named > gone->second.knew;
      if (!another) return;
    }
    std::vector<std::int64_t> songs;
    {
      orm::sqlite3stmt read(_src.db(),
                            "SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = ? "
                            "ORDER BY pls_song_order");
      read.bind_int64(1, src_id);
      const auto& map = _merger.songs_map();
      int code;
      while ((code = read.step()) == SQLITE_ROW) {
        auto mapped = map.find(read.column_int64(0));
        if (mapped != map.end()) songs.push_back(mapped->second);
      }
      if (!check(read, code)) return;
    }
    // A playlist kept out of the pairing (the play queue) holds the name.
    if (!playlist_name_fits(name) || name_taken(name, 0)) {
      _merger.note_playlist_skipped();
      write_log("playlist_merge: the peer's playlist %lld is not created: its name is %s",
                static_cast<long long>(src_id),
                name.empty() || !playlist_name_fits(name) ? "empty or too long"
                                                          : "taken by a local playlist");
      return;
    }
    orm::transaction t(_dst);
    orm::sqlite3stmt insert(_dst.db(),
                            "INSERT INTO playlists (playlist_name, playlist_flags, "
                            "playlist_named_at) VALUES (?, ?, ?)");
    insert.bind_string(1, name);
    // Made here from another device's playlist: a logout removes it again
    // once it has lost that device's songs.
    insert.bind_int64(2, flags | playlist_delete_empty_at_logout);
    // As old as the peer's naming (unknown stays unknown).
    insert.bind_int64(3, named);
    if (!check(insert, insert.step())) return;
    const std::int64_t id = _dst.last_insert_rowid();
    stamp(change_log_insert, id, named_at);
    if (!check_written(insert_playlist_songs(_dst, id, songs, 0))) {
      t.rollback(orm::status::aborted("the copied playlist's songs were not written"));
      return;
    }
    // The entries are as old as the peer's playlist, so that a deletion of
    // the original elsewhere still wins over this copy.
    stamp_entries(id, named_at, 0);
    relay_removals(src_id, id);
    keep_peer_names(src_id, id);
    _merger.note_playlist_changed();
  }

  // The name and the time it was given (0 when no creation or rename is
  // logged) of `db`'s playlist `id`; false when it is gone.
  bool named(orm::dbo& db, std::int64_t id, std::string& name, std::int64_t& time) {
    orm::sqlite3stmt read(db.db(),
                          "SELECT playlist_name, (SELECT COALESCE(MAX(cl_timestamp), 0) FROM "
                          "change_log WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                          " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
                          ", " HV_SQL_CHANGE_LOG_UPDATE
                          ") AND "
                          "cl_rowid = playlist_id) FROM playlists WHERE playlist_id = ?");
    read.bind_int64(1, id);
    const int code = read.step();
    if (code != SQLITE_ROW) {
      check(read, code);
      return false;
    }
    read.get_string(0, name);
    time = read.column_int64(1);
    return true;
  }

  // Paired playlists whose names differ in letter case only (two devices
  // created "Rock" and "rock"): the later naming wins, in the same second
  // the device with the larger store id, so both devices end with one
  // spelling.
  void settle_case(std::int64_t s, std::int64_t d, std::int64_t src_named) {
    std::string src_name, dst_name;
    std::int64_t src_time = 0, dst_time = 0;
    if (!named(_src, s, src_name, src_time) || !named(_dst, d, dst_name, dst_time)) return;
    if (src_name == dst_name || compare_names(src_name, dst_name) != 0) return;
    if (src_time < dst_time || (src_time == dst_time && !_merger.src_wins_ties())) return;
    rename(d, src_name, src_time, src_named);
  }

  bool read_entries(orm::dbo& db, std::int64_t playlist_id, std::vector<entry>& out) {
    orm::sqlite3stmt read(db.db(), kEntriesSql);
    read.bind_int64(1, playlist_id);
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
      entry e{read.column_int64(0), read.column_int64(1), read.column_int64(2), std::string()};
      read.get_string(3, e.tag_key);
      out.push_back(std::move(e));
    }
    return check(read, code);
  }

  // Whether `db`'s playlist lost a song like `e` after `position`.
  bool removed(orm::dbo& db, std::int64_t position, std::int64_t playlist_id, const entry& e) {
    orm::sqlite3stmt find(db.db(), kRemovedSql);
    find.bind_int64(1, position);
    find.bind_int64(2, playlist_id);
    find.bind_int64(3, e.hash);
    find.bind_string(4, e.tag_key);
    const int code = find.step();
    check(find, code);
    return code == SQLITE_ROW;
  }

  // Keeps in dst's log the peer's removals of songs from its playlist `s`
  // since dst last merged the peer where dst's playlist `d` does not hold
  // the song (dst takes the playlist from the peer without it): a device
  // that never saw the removal and still holds the song then does not
  // bring it here as an addition, and the removal travels on from here as
  // if dst had made it. A removal keeps the peer's time.
  void relay_removals(std::int64_t s, std::int64_t d) {
    std::vector<std::pair<std::int64_t, std::int64_t>> removals;  // dst song, time
    {
      orm::sqlite3stmt read(_src.db(),
                            "SELECT cl_rowid_related, cl_timestamp FROM change_log WHERE "
                            "cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                            " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
                            " AND cl_rowid = ? AND cl_id > ?");
      read.bind_int64(1, s);
      read.bind_int64(2, _remote);
      const auto& map = _merger.songs_map();
      int code;
      while ((code = read.step()) == SQLITE_ROW) {
        auto mapped = map.find(read.column_int64(0));
        if (mapped != map.end()) removals.emplace_back(mapped->second, read.column_int64(1));
      }
      if (!check(read, code)) return;
    }
    if (removals.empty()) return;
    // Whether dst's playlist holds the song, and the latest removal of it
    // dst knows (its own, or one it kept from a peer before).
    const std::string known_removal =
        "FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
        " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
        " AND cl_rowid = ?1 AND cl_rowid_related = ?2";
    orm::sqlite3stmt known(_dst.db(),
                           "SELECT EXISTS (SELECT 1 FROM playlist_songs WHERE pls_playlist_id = ?1 "
                           "AND pls_song_id = ?2), (SELECT MAX(cl_timestamp) " +
                               known_removal + ")");
    orm::sqlite3stmt forget(_dst.db(), "DELETE " + known_removal);
    orm::sqlite3stmt keep(
        _dst.db(),
        "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
        "cl_rowid_related, cl_timestamp) VALUES (" HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
        ", " HV_SQL_CHANGE_LOG_DELETE ", ?, ?, ?)");
    for (const auto& removal : removals) {
      bool earlier_known = false;
      {
        orm::statement_reset after_use(known);
        known.bind_int64(1, d);
        known.bind_int64(2, removal.first);
        if (!check_row(known, known.step()) || known.column_int64(0) != 0) continue;
        if (known.column_type(1) != SQLITE_NULL) {
          if (known.column_int64(1) >= removal.second) continue;
          earlier_known = true;
        }
      }
      if (earlier_known) {
        // The peer's removal is later than the one dst knows: a song put
        // back between the two must give way to it on dst's other peers
        // too. It takes the earlier one's place, at the log's end.
        orm::statement_reset after_use(forget);
        forget.bind_int64(1, d);
        forget.bind_int64(2, removal.first);
        if (!check(forget, forget.step())) continue;
      }
      orm::statement_reset after_use(keep);
      keep.bind_int64(1, d);
      keep.bind_int64(2, removal.first);
      keep.bind_int64(3, removal.second);
      check(keep, keep.step());
    }
  }

  void merge_songs(std::int64_t s, std::int64_t d) {
    std::vector<entry> from, to;
    std::vector<std::int64_t> dst_order;
    if (!read_entries(_src, s, from) || !read_entries(_dst, d, to) ||
        !read_order(_dst, d, dst_order))
      return;
    const std::int64_t before = last_change_id();
    const std::int64_t src_time = entries_changed_at(_src, s);
    const std::int64_t dst_time = entries_changed_at(_dst, d);
    const std::int64_t src_reordered = reordered_at(_src, s);
    const std::int64_t dst_reordered = reordered_at(_dst, d);
    std::vector<const entry*> to_add, to_remove;
    std::size_t i = 0, j = 0;
    while (i < from.size() && j < to.size()) {
      const int order = compare_names(from[i].tag_key, to[j].tag_key);
      if (order < 0) {
        to_add.push_back(&from[i++]);
      } else if (order > 0) {
        to_remove.push_back(&to[j++]);
      } else {
        ++i;
        ++j;
      }
    }
    for (; i < from.size(); ++i) to_add.push_back(&from[i]);
    for (; j < to.size(); ++j) to_remove.push_back(&to[j]);

    bool changed = false;
    if (!to_add.empty()) {
      // The dst song of each, through the song phases' map: songs they did
      // not bring here are left out.
      const auto& map = _merger.songs_map();
      std::vector<std::int64_t> ids;
      for (const entry* e : to_add) {
        auto mapped = map.find(e->song_id);
        if (mapped == map.end()) continue;
        if (!removed_here(d, mapped->second)) ids.push_back(mapped->second);
      }
      if (!ids.empty()) {
        orm::transaction t(_dst);
        std::int64_t start = 0;
        orm::sqlite3stmt next(_dst.db(),
                              "SELECT COALESCE(MAX(pls_song_order) + 1, 0) FROM playlist_songs "
                              "WHERE pls_playlist_id = ?");
        next.bind_int64(1, d);
        if (check_row(next, next.step())) start = next.column_int64(0);
        next.reset();
        if (check_written(insert_playlist_songs(_dst, d, ids, static_cast<std::uint32_t>(start)))) {
          changed = true;
        } else {
          t.rollback(orm::status::aborted("the playlist's new songs were not written"));
        }
      }
    }
    if (!to_remove.empty()) {
      std::vector<std::int64_t> positions;
      for (const entry* e : to_remove)
        if (removed(_src, _remote, s, *e)) positions.push_back(e->order);
      if (!positions.empty()) {
        orm::transaction t(_dst);
        if (check_written(delete_playlist_songs(_dst, d, positions))) {
          changed = true;
        } else {
          t.rollback(orm::status::aborted("the playlist's songs were not removed"));
        }
      }
    }
    // The order: that of the later reorder wins; without one, that of the
    // later change of the playlist's songs (in the same second the device
    // with the larger store id). The other side's songs keep their places.
    const bool src_wins =
        src_reordered != dst_reordered
            ? src_reordered > dst_reordered
            : src_time > dst_time || (src_time == dst_time && _merger.src_wins_ties());
    bool arranged = false;
    if (arrange(s, d, src_wins, dst_order, arranged) && arranged) changed = true;
    if (changed) {
      stamp_entries(d, std::max(src_time, dst_time), before);
      // The order taken is as old as the reorder it comes from; an order
      // no reorder decided is none.
      if (arranged) stamp_reorder(d, src_wins ? src_reordered : dst_reordered, before);
      _merger.note_playlist_changed();
    }
    {
      orm::transaction t(_dst);
      relay_removals(s, d);
    }
  }

  // A playlist's songs in their order, and (when asked) the order value
  // each has: a removal leaves gaps in them.
  bool read_order(orm::dbo& db, std::int64_t id, std::vector<std::int64_t>& out,
                  std::vector<std::int64_t>* positions = nullptr) {
    orm::sqlite3stmt stmt(db.db(),
                          "SELECT pls_song_id, pls_song_order FROM playlist_songs WHERE "
                          "pls_playlist_id = ? ORDER BY pls_song_order");
    stmt.bind_int64(1, id);
    int code;
    while ((code = stmt.step()) == SQLITE_ROW) {
      out.push_back(stmt.column_int64(0));
      if (positions != nullptr) positions->push_back(stmt.column_int64(1));
    }
    return check(stmt, code);
  }

  // Puts dst playlist D's songs in the merged order of src playlist S's
  // and of `dst_order` (D's before the merge); `arranged` tells whether it
  // moved any. False when a statement failed.
  bool arrange(std::int64_t s, std::int64_t d, bool src_wins,
               const std::vector<std::int64_t>& dst_order, bool& arranged) {
    arranged = false;
    std::vector<std::int64_t> src_songs, dst_songs, dst_positions;
    if (!read_order(_src, s, src_songs) || !read_order(_dst, d, dst_songs, &dst_positions))
      return false;
    // src's songs as dst's ids; songs the merge did not bring are left out.
    std::vector<std::int64_t> src_order;
    const auto& map = _merger.songs_map();
    for (std::int64_t id : src_songs) {
      auto mapped = map.find(id);
      if (mapped != map.end()) src_order.push_back(mapped->second);
    }
    const std::vector<std::int64_t> wanted = src_wins
                                                 ? merged_order(src_order, dst_order, dst_songs)
                                                 : merged_order(dst_order, src_order, dst_songs);
    if (wanted == dst_songs) return true;
    orm::transaction t(_dst);
    orm::sqlite3stmt write(_dst.db(),
                           "UPDATE playlist_songs SET pls_song_id = ? WHERE pls_playlist_id = ? "
                           "AND pls_song_order = ?");
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] == dst_songs[i]) continue;
      orm::statement_reset after_use(write);
      write.bind_int64(1, wanted[i]);
      write.bind_int64(2, d);
      write.bind_int64(3, dst_positions[i]);
      const int code = write.step();
      if (!check(write, code)) {
        t.rollback(orm::status::from_connection(_dst.db().handle(), code));
        return false;
      }
    }
    arranged = true;
    return true;
  }

  // The time of `db`'s latest reorder of playlist `id`, 0 when none is
  // logged.
  std::int64_t reordered_at(orm::dbo& db, std::int64_t id) {
    orm::sqlite3stmt read(db.db(),
                          "SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE "
                          "cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                          " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE
                          " AND cl_rowid = ? AND cl_rowid_related = 0");
    read.bind_int64(1, id);
    if (!check_row(read, read.step())) return 0;
    return read.column_int64(0);
  }

  // The reorder row the merge's own moves logged for playlist `id` (after
  // change-log position `after`) takes `time`; none is kept for 0.
  void stamp_reorder(std::int64_t id, std::int64_t time, std::int64_t after) {
    orm::sqlite3stmt update(
        _dst.db(), time > 0 ? "UPDATE change_log SET cl_timestamp = ?3 WHERE cl_object_type "
                              "= " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                              " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE
                              " AND cl_rowid = ?1 AND cl_rowid_related = 0 AND cl_id > ?2"
                            : "DELETE FROM change_log WHERE cl_object_type "
                              "= " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                              " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE
                              " AND cl_rowid = ?1 AND cl_rowid_related = 0 AND cl_id > ?2");
    update.bind_int64(1, id);
    update.bind_int64(2, after);
    if (time > 0) update.bind_int64(3, time);
    check(update, update.step());
  }

  // Whether dst removed `song` from `playlist_id` since the peer last
  // merged dst.
  bool removed_here(std::int64_t playlist_id, std::int64_t song) {
    orm::sqlite3stmt find(
        _dst.db(),
        "SELECT 1 FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
        " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
        " "
        "AND cl_id > ? AND cl_rowid = ? AND cl_rowid_related = ?");
    find.bind_int64(1, _seen);
    find.bind_int64(2, playlist_id);
    find.bind_int64(3, song);
    const int code = find.step();
    check(find, code);
    return code == SQLITE_ROW;
  }

  // Gives dst's entry rows of playlist `id` after change-log position
  // `after` the time `time`: what a merge writes is as old as the change
  // it copies.
  void stamp_entries(std::int64_t id, std::int64_t time, std::int64_t after) {
    orm::sqlite3stmt update(_dst.db(),
                            "UPDATE change_log SET cl_timestamp = ? WHERE cl_object_type "
                            "= " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                            " AND "
                            "cl_rowid = ? AND cl_id > ?");
    update.bind_int64(1, time);
    update.bind_int64(2, id);
    update.bind_int64(3, after);
    check(update, update.step());
  }

  // The time of `db`'s latest logged change of playlist `id`'s songs, 0
  // when none is logged.
  std::int64_t entries_changed_at(orm::dbo& db, std::int64_t id) {
    orm::sqlite3stmt read(db.db(),
                          "SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE "
                          "cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY " AND cl_rowid = ?");
    read.bind_int64(1, id);
    if (!check_row(read, read.step())) return 0;
    return read.column_int64(0);
  }

  std::int64_t last_change_id() {
    std::int64_t id = 0;
    check_row(_dst.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", id));
    return id;
  }

  // Gives dst's latest change-log row of `operation` on playlist `id` (the
  // one just written: the names a playlist left before keep their times)
  // the time `time`.
  void stamp(change_log_operation operation, std::int64_t id, std::int64_t time) {
    orm::sqlite3stmt update(
        _dst.db(),
        "UPDATE change_log SET cl_timestamp = ?1 WHERE cl_id = (SELECT MAX(cl_id) FROM change_log "
        "WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
        " AND cl_operation = ?2 AND cl_rowid = ?3)");
    update.bind_int64(1, time);
    update.bind_int64(2, operation);
    update.bind_int64(3, id);
    check(update, update.step());
  }

  // Renames dst playlist `d` as the peer did at `time`; it takes the
  // peer's naming time `named` (the rename's time when unknown).
  void rename(std::int64_t d, const std::string& name, std::int64_t time, std::int64_t named) {
    std::string current;
    std::int64_t named_time = 0;
    if (!this->named(_dst, d, current, named_time)) return;
    // The same name in another normal form: this device keeps its spelling.
    if (utf8_nfc(current) == utf8_nfc(name)) return;
    orm::transaction t(_dst);
    orm::sqlite3stmt update(_dst.db(),
                            "UPDATE playlists SET playlist_name = ?, playlist_named_at = ? WHERE "
                            "playlist_id = ?");
    for (int n = 0; n <= kRenameTries; ++n) {
      const std::string candidate = n == 0 ? name : name + " (" + std::to_string(n) + ")";
      if (!playlist_name_fits(candidate)) break;
      if (candidate == current) return;  // it already carries this one
      if (name_taken(candidate, d)) continue;
      update.reset();
      update.bind_string(1, candidate);
      update.bind_int64(2, named > 0 ? named : time);
      update.bind_int64(3, d);
      if (orm::is_sqlite_error(update.step())) continue;
      // The rename keeps the peer's time, so that the later of two renames
      // wins wherever the two meet.
      stamp(change_log_update, d, time);
      _merger.note_playlist_changed();
      return;
    }
    _merger.note_playlist_skipped();
    write_error_log("playlist_merge: no free name for playlist %lld renamed to %s",
                    static_cast<long long>(d), name.c_str());
  }

  void delete_by_name(const std::map<playlist_name, playlist_deletion, playlist_name_less>& names) {
    if (names.empty()) return;
    orm::transaction t(_dst);
    // Each playlist of the name with its naming time, whether dst named it
    // (created or renamed it) and whether it put songs into it since the
    // peer last merged dst and later than the deletion.
    const std::string changed_later =
        "EXISTS (SELECT 1 FROM change_log WHERE cl_object_type = %s AND cl_operation IN "
        "(" HV_SQL_CHANGE_LOG_INSERT ", " HV_SQL_CHANGE_LOG_UPDATE
        ") AND cl_rowid = playlist_id AND cl_id > ?2 AND cl_timestamp > ?3)";
    auto changed = [&changed_later](const char* kind) {
      std::string text = changed_later;
      text.replace(text.find("%s"), 2, kind);
      return text;
    };
    orm::sqlite3stmt find(_dst.db(),
                          "SELECT playlist_id, COALESCE(playlist_named_at, 0), " +
                              changed(HV_SQL_OBJECT_PLAYLIST) + ", " +
                              changed(HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY) +
                              " FROM playlists WHERE nfc(playlist_name) = nfc(?1) COLLATE NOCASE "
                              "AND 0 = (playlist_flags & " HV_SQL_PLAYLIST_LOCAL ")");
    orm::sqlite3stmt remove(_dst.db(), "DELETE FROM playlists WHERE playlist_id = ?");
    for (const auto& deleted : names) {
      const playlist_deletion& gone = deleted.second;
      std::vector<std::int64_t> ids;
      {
        orm::statement_reset after_use(find);
        find.bind_string(1, deleted.first.spelled);
        find.bind_int64(2, _seen);
        find.bind_int64(3, gone.time);
        int code;
        while ((code = find.step()) == SQLITE_ROW) {
          const std::int64_t named = find.column_int64(1);
          const bool renamed_later = find.column_int64(2) != 0;
          const bool filled_later = find.column_int64(3) != 0;
          // A playlist named later than the one the peer deleted is
          // another; without the times, one named here later than the
          // deletion.
          const bool another = gone.knew > 0 && named > 0 ? named > gone.knew : renamed_later;
          if (!another && !filled_later) ids.push_back(find.column_int64(0));
        }
        check(find, code);
      }
      for (std::int64_t id : ids) {
        orm::statement_reset after_use(remove);
        remove.bind_int64(1, id);
        if (!check(remove, remove.step())) continue;
        _merger.note_playlist_changed();
        // The deletion keeps the peer's time, as a creation does.
        stamp(change_log_delete, id, gone.time);
      }
      record_deletion(deleted.first.spelled, gone);
    }
  }

  // A deletion of a name no playlist here carries (any more) is kept in
  // dst's change log, once, with the peer's time: a copy that a third
  // device relays later is refused as if dst had deleted it, and the
  // deletion travels on to dst's other peers.
  void record_deletion(const std::string& name, const playlist_deletion& gone) {
    orm::sqlite3stmt known(_dst.db(),
                           "SELECT 1 FROM playlists WHERE nfc(playlist_name) = nfc(?1) COLLATE "
                           "NOCASE AND 0 = (playlist_flags & " HV_SQL_PLAYLIST_LOCAL
                           ") UNION ALL SELECT 1 FROM change_log WHERE "
                           "cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                           " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
                           " AND nfc(cl_description) = nfc(?1) COLLATE NOCASE AND cl_timestamp "
                           ">= ?2 AND cl_rowid_related >= ?3");
    known.bind_string(1, name);
    known.bind_int64(2, gone.time);
    known.bind_int64(3, gone.knew);
    const int code = known.step();
    if (!check(known, code) || code == SQLITE_ROW) return;
    orm::sqlite3stmt insert(
        _dst.db(),
        "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
        "cl_rowid_related, cl_description, cl_timestamp) VALUES (" HV_SQL_OBJECT_PLAYLIST
        ", " HV_SQL_CHANGE_LOG_DELETE ", 0, ?, ?, ?)");
    insert.bind_int64(1, gone.knew);
    insert.bind_string(2, name);
    insert.bind_int64(3, gone.time);
    check(insert, insert.step());
  }

  db_merger& _merger;
  orm::dbo& _src;
  orm::dbo& _dst;
  const std::int64_t _remote;
  const std::int64_t _seen;
  // Whether src's playlists record their naming times.
  bool _src_named = false;
  // By src playlist: the names it carries or carried since dst last merged
  // the peer; and the time of its latest rename since then.
  std::map<std::int64_t, std::vector<std::string>> _src_names;
  std::map<std::int64_t, std::int64_t> _src_renames;
};

}  // namespace

bool nocase_less::operator()(const std::string& a, const std::string& b) const {
  return compare_names(a, b) < 0;
}

playlist_name::playlist_name(std::string name) : spelled(std::move(name)), nfc(utf8_nfc(spelled)) {}

bool playlist_name_less::operator()(const playlist_name& a, const playlist_name& b) const {
  return compare_names(a.nfc, b.nfc) < 0;
}

orm::status collect_playlists(orm::dbo& db, std::int64_t position, playlist_side& side) {
  int code;
  {
    // Two names that differ only in case: the older playlist holds it.
    orm::sqlite3stmt read(db.db(),
                          "SELECT playlist_name, playlist_id FROM playlists WHERE 0 = "
                          "(playlist_flags & " HV_SQL_PLAYLIST_LOCAL ") ORDER BY playlist_id");
    std::string name;
    while ((code = read.step()) == SQLITE_ROW) {
      read.get_string(0, name);
      side.names.emplace(playlist_name(name), read.column_int64(1));
    }
    if (code != SQLITE_DONE) return read.status_of(code);
  }
  {
    orm::sqlite3stmt read(
        db.db(),
        "SELECT change_log.cl_rowid, change_log.cl_description, "
        "change_log.cl_timestamp FROM change_log INNER JOIN playlists ON "
        "change_log.cl_rowid = playlists.playlist_id WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
        " "
        "AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE
        " AND cl_id > ? AND 0 = (playlist_flags & " HV_SQL_PLAYLIST_LOCAL
        ") ORDER "
        "BY cl_id");
    read.bind_int64(1, position);
    std::string old_name;
    while ((code = read.step()) == SQLITE_ROW) {
      const std::int64_t id = read.column_int64(0);
      read.get_string(1, old_name);
      side.names.emplace(playlist_name(old_name), -id);
      side.renames[id] = read.column_int64(2);
    }
    if (code != SQLITE_DONE) return read.status_of(code);
  }
  orm::sqlite3stmt read(db.db(),
                        "SELECT cl_description, cl_timestamp, cl_rowid_related FROM change_log "
                        "WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                        " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE " AND cl_id > ?");
  read.bind_int64(1, position);
  std::string name;
  while ((code = read.step()) == SQLITE_ROW) {
    read.get_string(0, name);
    playlist_name key(name);
    if (side.names.count(key) != 0) continue;
    playlist_deletion& latest = side.deleted[std::move(key)];
    latest.time = std::max(latest.time, read.column_int64(1));
    latest.knew = std::max(latest.knew, read.column_int64(2));
  }
  return read.status_of(code);
}

std::vector<std::int64_t> merged_order(const std::vector<std::int64_t>& winner,
                                       const std::vector<std::int64_t>& loser,
                                       const std::vector<std::int64_t>& held) {
  // The winner's songs that are held, in its order.
  std::multiset<std::int64_t> left(held.begin(), held.end());
  std::vector<std::int64_t> first;
  for (std::int64_t id : winner) {
    auto at = left.find(id);
    if (at == left.end()) continue;
    first.push_back(id);
    left.erase(at);
  }
  // The loser's order, each song marked as one of those (its occurrence
  // among them), as one of the others, or as not held.
  std::map<std::int64_t, int> seen_in_first;
  std::multiset<std::int64_t> in_first(first.begin(), first.end());
  struct mark {
    std::int64_t id;
    int winner_occurrence;  // -1: another song; -2: not held
  };
  std::vector<mark> marks;
  std::size_t last_winner = 0;
  bool any_winner = false;
  for (std::int64_t id : loser) {
    auto w = in_first.find(id);
    if (w != in_first.end()) {
      in_first.erase(w);
      marks.push_back({id, seen_in_first[id]++});
      last_winner = marks.size() - 1;
      any_winner = true;
      continue;
    }
    auto o = left.find(id);
    if (o != left.end()) {
      left.erase(o);
      marks.push_back({id, -1});
    } else {
      marks.push_back({id, -2});
    }
  }
  // The others go after the song they follow in the loser's order, at the
  // front when they follow none, at the end when only others follow them.
  std::vector<std::int64_t> front, tail;
  std::map<std::pair<std::int64_t, int>, std::vector<std::int64_t>> after;
  std::vector<std::int64_t>* group = &front;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const mark& m = marks[i];
    if (m.winner_occurrence >= 0) {
      group = &after[std::make_pair(m.id, m.winner_occurrence)];
    } else if (m.winner_occurrence == -1) {
      (any_winner && i < last_winner ? group : &tail)->push_back(m.id);
    }
  }
  std::vector<std::int64_t> out(front);
  std::map<std::int64_t, int> emitted;
  for (std::int64_t id : first) {
    out.push_back(id);
    auto followers = after.find(std::make_pair(id, emitted[id]++));
    if (followers != after.end())
      out.insert(out.end(), followers->second.begin(), followers->second.end());
  }
  out.insert(out.end(), tail.begin(), tail.end());
  // Held songs neither side lists (none in a merge) keep their order.
  for (std::int64_t id : held) {
    auto at = left.find(id);
    if (at == left.end()) continue;
    out.push_back(id);
    left.erase(at);
  }
  return out;
}

void merge_playlists(db_merger& merger) { playlist_merge(merger).run(); }

}  // namespace core2
