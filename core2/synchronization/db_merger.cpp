#include "synchronization/db_merger.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "core/clock_correction.h"
#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/bulk_song_insert.h"
#include "dbschema/change_log_codes.h"
#include "dbschema/genre.h"
#include "dbschema/song_field_times.h"
#include "dbschema/song_with_tag.h"
#include "music_library/genre_sets.h"
#include "music_library/metadata.h"
#include "music_library/playlists.h"
#include "music_library/song_tag_operations.h"
#include "orm/device_clock.h"
#include "orm/row_modifier.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/db_diff.h"
#include "synchronization/peer_bounds.h"
#include "synchronization/playlist_merge.h"
#include "synchronization/presence.h"
#include "utils/log.h"
#include "utils/nocase_compare.h"
#include "utils/unicode_normal_form.h"

namespace core2 {
namespace {

constexpr std::size_t kBatch = 1000;

// The refused rows of one merge that are logged one by one; the rest are
// counted in one line at the end.
constexpr int kRefusalsLogged = 20;

// A song's tag key: its first title and artist, in Unicode normal form C
// (the same song tagged in either form on two devices is one song).
const char kTagKey[] =
    "nfc(COALESCE(const_songs.song_title, '') || COALESCE(artists.artist_name, '')) AS "
    "song_tag_used";

const char kWalkSql[] =
    "SELECT const_songs.song_id, const_songs.song_content_hash, "
    "nfc(COALESCE(const_songs.song_title, "
    "'') || COALESCE(artists.artist_name, '')) AS song_tag_used FROM const_songs LEFT JOIN artists "
    "ON const_songs.song_artist_id = artists.artist_id ORDER BY song_tag_used COLLATE NOCASE, "
    "song_content_hash";

// A song's current row with its change-log row. The type condition sits in
// the join, so that a playlist's change-log row with the same row id
// neither hides the song nor stands in for its own row.
const char kSongWithChangeSql[] =
    "SELECT songs.*, artists.*, albums.*, genre_sets.*, change_log.* FROM songs LEFT JOIN albums "
    "ON songs.song_album_id = albums.album_id LEFT JOIN artists ON songs.song_artist_id = "
    "artists.artist_id LEFT JOIN genre_sets ON songs.song_genset_id = genre_sets.genset_id LEFT "
    "JOIN change_log ON songs.song_id = change_log.cl_rowid AND change_log.cl_object_type "
    "= " HV_SQL_OBJECT_SONG
    " "
    "WHERE songs.song_id = ?";

// A song's first-inserted row, with its artist, album and genre set.
const char kConstSongSql[] =
    "SELECT const_songs.*, artists.*, albums.*, genre_sets.* FROM const_songs LEFT JOIN albums ON "
    "const_songs.song_album_id = albums.album_id LEFT JOIN artists ON const_songs.song_artist_id "
    "= artists.artist_id LEFT JOIN genre_sets ON const_songs.song_genset_id = "
    "genre_sets.genset_id WHERE const_songs.song_id = ?";

// The peer's current rows of songs (with a WHERE clause).
const char kSrcCurrentSongsSql[] =
    "SELECT songs.*, artists.*, albums.*, genre_sets.* FROM songs LEFT JOIN albums ON "
    "songs.song_album_id = albums.album_id LEFT JOIN artists ON songs.song_artist_id = "
    "artists.artist_id LEFT JOIN genre_sets ON songs.song_genset_id = genre_sets.genset_id";

const char kDeletionSql[] =
    "SELECT cl_id FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
    " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
    " AND (cl_id > ? "
    "AND cl_id <= ?) AND cl_rowid_related = ? AND cl_description = ? COLLATE NOCASE";

int compare_keys(const std::string& a, const std::string& b) {
  return nocase_compare(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                        b.data());
}

std::int64_t to_int64(const std::string& text, std::int64_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : value;
}

}  // namespace

db_merger::db_merger(orm::dbo& src, orm::dbo& dst, const std::optional<std::string>& description,
                     bool /*flag*/)
    : _src(src), _dst(dst), _src_kv(src), _dst_kv(dst), _playlist_phase(&merge_playlists) {
  _src_store_id = _src_kv.get("store_id");
  _dst_store_id = _dst_kv.get("store_id");
  // The peer's store becomes a sync point here: only under a well-formed
  // name.
  _src_store_ok = well_formed_sync_point_name(_src_store_id);
  if (!_src_store_id.empty() && !_src_store_ok) note_refused("the store", "a malformed name");
  if (_src_store_ok && _src_store_id != _dst_store_id) {
    orm::transaction t(_dst);
    sync_point existing;
    orm::sqlite3stmt find(_dst.db(), "SELECT * FROM sync_points WHERE sp_name = ?");
    find.bind_string(1, _src_store_id);
    const bool found = _dst.fetch(find, existing, true);
    if (found) {
      if (description) {
        existing.sp_data = *description;
        check(_dst.update(existing));
      }
    } else {
      sync_point row(static_cast<std::int32_t>(
          to_int64(_src_kv.get("store_type"), sync_point::type_unknown_store)));
      row.sp_name = _src_store_id;
      if (description) row.sp_data = *description;
      check(_dst.insert(row));
    }
  }
  load_sync_points(_src, _src_points);
  load_sync_points(_dst, _dst_points);
  check(_src.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", _src_max));
  check(_dst.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", _dst_max));
  // What the merge writes carries other devices' times: a later first
  // measurement of the clock leaves it (and what follows) as it is.
  clock_correction::note_merge(_dst, _dst_max);
  const char* const kFieldTimesTable =
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'song_field_times'";
  std::int64_t tables = 0;
  _src_field_times = _src.select_first_int64(kFieldTimesTable, tables) && tables != 0;
  tables = 0;
  _dst_field_times = _dst.select_first_int64(kFieldTimesTable, tables) && tables != 0;
  check(_dst.select_first_int64("SELECT CAST(strftime('%s','now') AS INTEGER)", _now));
  bound_peer_times();
}

void db_merger::bound_peer_times() {
  // Views of the temporary schema come before the tables of the same
  // names, for every statement the phases run on src.
  const std::string now = std::to_string(_now);
  check(_src.exec("DROP VIEW IF EXISTS temp.change_log"));
  check(
      _src.exec("CREATE TEMP VIEW change_log AS SELECT cl_id, cl_object_type, cl_operation, "
                "cl_rowid, cl_rowid_related, cl_description, MIN(cl_timestamp, " +
                now + ") AS cl_timestamp FROM main.change_log"));
  if (!_src_field_times) return;
  check(_src.exec("DROP VIEW IF EXISTS temp.song_field_times"));
  check(
      _src.exec("CREATE TEMP VIEW song_field_times AS SELECT sft_song_id, sft_field, "
                "MIN(sft_time, " +
                now + ") AS sft_time FROM main.song_field_times"));
}

void db_merger::note_refused(const char* what, const char* why) {
  if (++_summary.refused_from_peer > kRefusalsLogged) return;
  write_error_log("db_merger: refused %s of the peer %s: %s", what,
                  _src_store_ok ? _src_store_id.c_str() : "(unnamed)", why);
}

bool db_merger::refused(song_with_tag& row) {
  const artist* a = row.get_artist();
  const album* al = row.get_album();
  const genre_set* g = row.song_genre_set.get();
  const struct {
    const char* what;
    const std::string* text;
  } fields[] = {
      {"a song's title", &row.song_title},
      {"a song's file name", &row.song_filename},
      {"a song's web-service id", &row.song_server_id},
      {"a song's upload id", &row.song_upload_id},
      {"a song's copyright", &row.song_copyright},
      {"a song's composer", &row.composer},
      {"a song's artist", a != nullptr ? &a->artist_name : nullptr},
      {"a song's album", al != nullptr ? &al->album_name : nullptr},
      {"a song's album artist", al != nullptr ? &al->album_artist_name : nullptr},
      {"a song's genres", g != nullptr ? &g->genset_text : nullptr},
  };
  for (const auto& f : fields) {
    if (f.text == nullptr) continue;
    if (const char* why = peer_text_refusal(*f.text)) {
      note_refused(f.what, why);
      return true;
    }
  }
  return false;
}

bool db_merger::check_history() {
  const std::string position = _src_kv.get(kDiffPositionKey);
  if (position.empty()) return true;  // a peer of an earlier program
  if (position == "0") {
    if (_peer.sp_last_sync_remote > 0) {
      write_log("db_merger: %s sent its whole library for position %lld: merged as a first merge",
                _src_store_id.c_str(), static_cast<long long>(_peer.sp_last_sync_remote));
      _peer.sp_last_sync_remote = 0;
      _peer.sp_last_sync_local = 0;
      _summary.whole_library_again = true;
    }
    return true;
  }
  // A file that starts past the position dst merged up to (asked for before
  // the positions were set back, or merged late) would skip what lies
  // between, and its end would become dst's position: it is not merged,
  // and the next request asks from dst's position.
  if (to_int64(position, 0) > _peer.sp_last_sync_remote) {
    write_error_log(
        "db_merger: the file of %s starts at %s, past the position merged (%lld): not "
        "merged",
        _src_store_id.c_str(), position.c_str(), static_cast<long long>(_peer.sp_last_sync_remote));
    return false;
  }
  // An incremental file from the position dst asked for: what the peer's
  // log holds there must be what it held when dst merged up to it.
  const std::string anchor = _src_kv.get(kDiffAnchorKey);
  const std::string& merged = _peer.sp_description;
  if (same_history(anchor, merged)) return true;
  write_error_log(
      "db_merger: the change log of %s is not the one merged up to %s (the library was restored "
      "or copied): its whole library is asked for",
      _src_store_id.c_str(), position.c_str());
  _peer.sp_last_sync_remote = 0;
  _peer.sp_last_sync_local = 0;
  _peer.sp_description.clear();
  orm::transaction t(_dst);
  check(_dst.update(_peer));
  _summary.history_changed = true;
  return false;
}

db_merger::~db_merger() = default;

void db_merger::load_sync_points(orm::dbo& db, sync_point_map& map) {
  std::vector<sync_point> rows;
  check(db.select_list("SELECT * FROM sync_points", rows));
  for (sync_point& row : rows) map[row.sp_name] = row;
}

bool db_merger::check(const orm::status& outcome) {
  if (!outcome.ok()) {
    ++_summary.failed_statements;
    write_error_log("db_merger: statement failed: %s", outcome.message().c_str());
  }
  return outcome.ok();
}

bool db_merger::check(const orm::query_result& got) {
  if (!got) {
    ++_summary.failed_statements;
    write_error_log("db_merger: statement failed: %s", got.status().message().c_str());
  }
  return got;
}

bool db_merger::run() {
  // 1. The peer's sync point.
  auto peer = _dst_points.find(_src_store_id);
  if (!_src_store_ok || _src_store_id == _dst_store_id || peer == _dst_points.end()) return false;
  _peer = peer->second;
  _has_peer = true;
  find_what_peer_has_seen();
  if (!check_history()) {
    // Which songs the peer holds is news whatever its log.
    merge_presence();
    return true;
  }

  merge_sync_points();       // 2
  if (walk_songs()) {        // 3
    insert_new_songs();      // 4
    update_matched_songs();  // 5
    delete_songs();          // 7
    _artists_map.clear();    // 8
    _albums_map.clear();
    _gensets_map.clear();
    if (_playlist_phase) _playlist_phase(*this);
    _songs_map.clear();
    merge_presence();  // 9
  }
  advance_peer();  // 10
  show_peer_the_history_it_lacks();
  return true;
}

void db_merger::merge_sync_points() {
  orm::transaction t(_dst);
  for (auto& entry : _src_points) {
    const std::string& name = entry.first;
    if (_dst_points.count(name) == 0 && name != _dst_store_id) {
      // A third device's point: its songs come in under it, and it travels
      // on to dst's other peers.
      if (!well_formed_sync_point_name(name) || !known_sync_point_type(entry.second.sp_type)) {
        note_refused("a sync point", well_formed_sync_point_name(name) ? "an unknown store type"
                                                                       : "a malformed name");
        continue;
      }
      sync_point row = entry.second;
      row.sp_id = 0;
      if (peer_text_refusal(row.sp_data) != nullptr) row.sp_data.clear();
      if (peer_text_refusal(row.sp_description) != nullptr) row.sp_description.clear();
      if (check(_dst.insert(row))) _dst_points[name] = row;
    } else {
      _known_points.insert(name);
    }
  }
  _known_points.insert(_dst_store_id);
}

bool db_merger::walk_songs() {
  orm::sqlite3stmt src(_src.db(), kWalkSql);
  orm::sqlite3stmt dst(_dst.db(), kWalkSql);
  auto next = [](orm::sqlite3stmt& stmt, keyed_song& row, int& code) {
    code = stmt.step();
    if (code != SQLITE_ROW) return false;
    row.id = stmt.column_int64(0);
    row.hash = static_cast<std::int32_t>(stmt.column_int64(1));
    stmt.get_string(2, row.tag_key);
    return true;
  };
  // Both sides' songs the walk pairs with none, in the walk's order.
  std::vector<keyed_song> src_only, dst_only;
  keyed_song s{}, d{};
  int src_code = SQLITE_OK, dst_code = SQLITE_OK;
  bool has_s = next(src, s, src_code);
  bool has_d = next(dst, d, dst_code);
  while (has_s && has_d) {
    int order = compare_keys(s.tag_key, d.tag_key);
    if (order == 0 && s.hash != 0 && d.hash != 0 && s.hash != d.hash)
      order = s.hash < d.hash ? -1 : 1;
    if (order < 0) {
      src_only.push_back(s);
      has_s = next(src, s, src_code);
    } else if (order > 0) {
      dst_only.push_back(d);
      has_d = next(dst, d, dst_code);
    } else {
      _matched.emplace_back(s.id, d.id);
      _songs_map[s.id] = d.id;
      has_s = next(src, s, src_code);
      has_d = next(dst, d, dst_code);
    }
  }
  while (has_s) {
    src_only.push_back(s);
    has_s = next(src, s, src_code);
  }
  while (has_d) {
    dst_only.push_back(d);
    has_d = next(dst, d, dst_code);
  }
  if (src_code != SQLITE_DONE || dst_code != SQLITE_DONE) {
    // Half a walk would turn unread songs into new songs or deletions.
    write_error_log("db_merger: the song walk failed (%d, %d)", src_code, dst_code);
    ++_summary.failed_statements;
    _matched.clear();
    _songs_map.clear();
    return false;
  }
  match_rehashed_songs(src_only, dst_only);
  for (const keyed_song& row : src_only)
    if (row.id != 0) _new_songs.push_back(row.id);
  if (_peer.sp_type != sync_point::type_unknown_store)
    for (const keyed_song& row : dst_only)
      if (row.id != 0) _deletion_candidates.push_back(row);
  return true;
}

void db_merger::match_rehashed_songs(std::vector<keyed_song>& src_only,
                                     std::vector<keyed_song>& dst_only) {
  // A song's server id, the store that holds its file (the sync point's
  // name, or the library's own store id for a song of its own) and the
  // name that file had on that store when the song came into the library:
  // a first-inserted row keeps it, and a copy inserted from a peer took it
  // from the peer's first-inserted row.
  const char* const kOwnerSql =
      "SELECT const_songs.song_server_id, const_songs.song_sp_id IS NULL, sync_points.sp_name, "
      "const_songs.song_filename FROM const_songs LEFT JOIN sync_points ON const_songs.song_sp_id "
      "= sync_points.sp_id WHERE const_songs.song_id = ?";
  struct candidate {
    std::size_t at = 0;  // in src_only or dst_only
    std::string server_id;
    std::string store;
    std::string file;
    bool local = false;
  };
  auto read_owner = [](orm::sqlite3stmt& read, std::size_t at, std::int64_t id,
                       const std::string& own_store) {
    orm::statement_reset after_use(read);
    candidate c;
    c.at = at;
    read.bind_int64(1, id);
    if (read.step() != SQLITE_ROW) return c;
    read.get_string(0, c.server_id);
    c.local = read.column_int64(1) != 0;
    if (c.local) {
      c.store = own_store;
    } else {
      read.get_string(2, c.store);
    }
    read.get_string(3, c.file);
    return c;
  };
  orm::sqlite3stmt& src_read = kept(_src, kOwnerSql);
  orm::sqlite3stmt& dst_read = kept(_dst, kOwnerSql);
  auto pair = [&](const candidate& from, const candidate& to) {
    _matched.emplace_back(src_only[from.at].id, dst_only[to.at].id);
    _songs_map[src_only[from.at].id] = dst_only[to.at].id;
    src_only[from.at].id = 0;
    dst_only[to.at].id = 0;
  };
  // Both lists are in the walk's order: the songs of one tag key are next
  // to each other in each.
  std::size_t i = 0, j = 0;
  while (i < src_only.size() && j < dst_only.size()) {
    const int order = compare_keys(src_only[i].tag_key, dst_only[j].tag_key);
    if (order < 0) {
      ++i;
      continue;
    }
    if (order > 0) {
      ++j;
      continue;
    }
    std::size_t src_end = i, dst_end = j;
    while (src_end < src_only.size() &&
           compare_keys(src_only[src_end].tag_key, src_only[i].tag_key) == 0)
      ++src_end;
    while (dst_end < dst_only.size() &&
           compare_keys(dst_only[dst_end].tag_key, dst_only[j].tag_key) == 0)
      ++dst_end;
    // The peer's rows of this key that name a store and a server id, and
    // dst's copies of songs another store holds (a file of dst's own keeps
    // the hash it has), by store and server id.
    std::map<std::pair<std::string, std::string>,
             std::pair<std::vector<candidate>, std::vector<candidate>>>
        groups;
    for (std::size_t a = i; a < src_end; ++a) {
      candidate from = read_owner(src_read, a, src_only[a].id, _src_store_id);
      if (from.server_id.empty() || from.store.empty()) continue;
      groups[{from.store, from.server_id}].first.push_back(std::move(from));
    }
    for (std::size_t b = j; b < dst_end; ++b) {
      candidate to = read_owner(dst_read, b, dst_only[b].id, _dst_store_id);
      if (to.local || to.server_id.empty() || to.store.empty()) continue;
      auto group = groups.find({to.store, to.server_id});
      if (group != groups.end()) group->second.second.push_back(std::move(to));
    }
    // Twins (two rips of one song, a re-encode beside the original) share
    // tag key, server id and store: a rewritten file pairs with the copy
    // of that very file, known by its name; without names on both sides,
    // only a lone candidate on each side is one song. Anything else (a new
    // rip among twins) is a new song.
    for (auto& [owner, sides] : groups) {
      std::vector<candidate>& from = sides.first;
      std::vector<candidate>& to = sides.second;
      if (from.empty() || to.empty()) continue;
      auto count_file = [](const std::vector<candidate>& side, const std::string& file) {
        return std::count_if(side.begin(), side.end(),
                             [&](const candidate& c) { return c.file == file; });
      };
      std::vector<bool> from_paired(from.size(), false), to_paired(to.size(), false);
      for (std::size_t a = 0; a < from.size(); ++a) {
        if (from[a].file.empty() || count_file(from, from[a].file) != 1) continue;
        for (std::size_t b = 0; b < to.size(); ++b) {
          if (to[b].file != from[a].file || count_file(to, to[b].file) != 1) continue;
          pair(from[a], to[b]);
          from_paired[a] = to_paired[b] = true;
          break;
        }
      }
      if (from.size() == 1 && to.size() == 1 && !from_paired[0] && !to_paired[0] &&
          (from[0].file.empty() || to[0].file.empty()))
        pair(from[0], to[0]);
    }
    i = src_end;
    j = dst_end;
  }
}

std::string db_merger::src_songs_query(const std::string& where) {
  return std::string("SELECT const_songs.*, artists.*, albums.*, sync_points.*, genre_sets.*, ") +
         kTagKey +
         " FROM const_songs LEFT JOIN albums ON const_songs.song_album_id = albums.album_id LEFT "
         "JOIN artists ON const_songs.song_artist_id = artists.artist_id LEFT JOIN sync_points ON "
         "const_songs.song_sp_id = sync_points.sp_id LEFT JOIN genre_sets ON "
         "const_songs.song_genset_id = genre_sets.genset_id" +
         where;
}

void db_merger::insert_new_songs() {
  if (_new_songs.empty()) return;
  std::vector<std::int64_t> ids = _new_songs;
  std::sort(ids.begin(), ids.end());
  // A batch at a time: one read of the peer's first-inserted rows and one
  // of its current rows, both in song id order, then one transaction.
  for (std::size_t start = 0; start < ids.size(); start += kBatch) {
    const std::size_t end = std::min(ids.size(), start + kBatch);
    const std::vector<std::int64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                          ids.begin() + static_cast<std::ptrdiff_t>(end));
    // " WHERE <column> IN (?, ?, ...) ORDER BY <column>" with the batch's ids.
    auto batch_query = [&batch](std::string select, const char* column) {
      orm::bound_sql q(std::move(select) + " WHERE " + column + " IN ");
      q.append_list(batch).text += std::string(" ORDER BY ") + column;
      return q;
    };
    std::vector<song_with_tag> rows, current;
    if (!check(_src.select_list(batch_query(src_songs_query(""), "const_songs.song_id"), rows)) ||
        !check(_src.select_list(batch_query(kSrcCurrentSongsSql, "songs.song_id"), current)))
      return;
    auto now = current.begin();
    orm::transaction t(_dst);
    // A large batch is stored without the per-row insert triggers; their
    // work follows for the whole batch, before the songs' own edits.
    std::optional<bulk_song_insert> bulk;
    if (rows.size() >= _bulk_threshold) bulk.emplace(_dst);
    std::vector<inserted_song> inserted;
    for (song_with_tag& row : rows) {
      while (now != current.end() && now->song_id < row.song_id) ++now;
      song_with_tag* peer_current =
          now != current.end() && now->song_id == row.song_id ? &*now : nullptr;
      if (row.song_server_id.empty()) {
        ++_summary.skipped_without_server_id;
        continue;
      }
      if (refused(row) || (peer_current != nullptr && refused(*peer_current))) continue;
      const sync_point* point = row.get_sync_point();
      const bool unknown_point = point != nullptr && _known_points.count(point->sp_name) == 0;
      // dst's own deletion of the song since the peer last merged dst wins
      // unless the peer changed the song later. A song of a third device
      // unknown here cannot have been deleted here.
      // The peer's copy of a song of dst's own comes back only with a
      // change later than dst's deletion (whenever that was), as a song of
      // the peer.
      const bool own = point != nullptr && point->sp_name == _dst_store_id;
      const keyed_song key{row.song_id, row.song_tag_used, row.song_content_hash};
      const std::optional<std::int64_t> deleted_at =
          unknown_point ? std::nullopt : deleted_here(key, own);
      if (deleted_at && *deleted_at >= src_change_of(row.song_id).time) {
        ++_summary.skipped_deleted_here;
        continue;
      }
      if (own && !deleted_at) continue;
      insert_song(row, peer_current, own, inserted);
    }
    if (bulk && !bulk->finish()) {
      // The batch's songs are gone again, with the artists, albums and
      // genre sets it stored: none of them counts.
      ++_summary.failed_statements;
      _summary.songs_added -= static_cast<int>(inserted.size());
      _artists_map.clear();
      _albums_map.clear();
      _gensets_map.clear();
      return;
    }
    // The peer's recorded field times of the batch's songs.
    std::map<std::int64_t, field_times> peer_times;
    if (_src_field_times && _dst_field_times && !inserted.empty()) {
      orm::bound_sql times(
          "SELECT sft_song_id, sft_field, sft_time FROM song_field_times WHERE sft_song_id IN ");
      times.append_list(batch);
      orm::sqlite3stmt read(_src.db(), times.text);
      if (read.bind_values(times.values))
        while (read.step() == SQLITE_ROW)
          note_field_time(peer_times[read.column_int64(0)], read.column_int64(1),
                          read.column_int64(2));
    }
    for (inserted_song& song : inserted) {
      auto times = peer_times.find(song.src_id);
      complete_inserted_song(song, times != peer_times.end() ? &times->second : nullptr);
    }
  }
}

std::int64_t db_merger::map_artist(song_with_tag& row) {
  artist* source = row.get_artist();
  if (source == nullptr) return 0;
  auto known = _artists_map.find(source->artist_id);
  if (known != _artists_map.end()) return known->second;
  artist target;
  // The name is NOT NULL and unique: its index finds the row.
  // Matched in Unicode normal form C, the one spelled as the peer's first.
  orm::sqlite3stmt& find = kept(_dst,
                                "SELECT * FROM artists WHERE artist_name IN (?1, nfc(?1), nfd(?1)) "
                                "ORDER BY artist_name <> ?1");
  orm::statement_reset after_use(find);
  find.bind_string(1, source->artist_name);
  if (!_dst.fetch(find, target, true)) {
    target = *source;
    target.artist_id = 0;
    if (!_artist_inserter)
      _artist_inserter = std::make_unique<orm::row_inserter<artist>>(_dst.proxy());
    if (!check(_dst.exec_insert(*_artist_inserter, target))) return 0;
  }
  _artists_map[source->artist_id] = target.artist_id;
  return target.artist_id;
}

std::int64_t db_merger::map_album(song_with_tag& row) {
  album* source = row.get_album();
  if (source == nullptr) return 0;
  auto known = _albums_map.find(source->album_id);
  if (known != _albums_map.end()) return known->second;
  album target;
  orm::sqlite3stmt& find =
      kept(_dst,
           "SELECT * FROM albums WHERE COALESCE(album_artist_name,'') IN (COALESCE(?1,''), "
           "nfc(COALESCE(?1,'')), nfd(COALESCE(?1,''))) AND album_name IN (?2, nfc(?2), nfd(?2)) "
           "ORDER BY COALESCE(album_artist_name,'') <> COALESCE(?1,''), album_name <> ?2");
  orm::statement_reset after_use(find);
  find.bind_string(1, source->album_artist_name);
  find.bind_string(2, source->album_name);
  if (!_dst.fetch(find, target, true)) {
    target = *source;
    target.album_id = 0;
    target.album_internal_info.clear();
    if (!_album_inserter)
      _album_inserter = std::make_unique<orm::row_inserter<album>>(_dst.proxy());
    if (!check(_dst.exec_insert(*_album_inserter, target))) return 0;
  }
  _albums_map[source->album_id] = target.album_id;
  return target.album_id;
}

std::int64_t db_merger::map_genre_set(song_with_tag& row) {
  genre_set* source = row.song_genre_set.get();
  if (source == nullptr) return 0;
  auto known = _gensets_map.find(source->genset_id);
  if (known != _gensets_map.end()) return known->second;
  genre_set target;
  std::int64_t id = resolve_genre_set(_dst, source->genset_text, target);
  if (id < 0)
    check(orm::status::aborted("a genre set was not written (" + std::to_string(id) + ")"));
  if (id <= 0) id = 0;
  _gensets_map[source->genset_id] = id;
  return id;
}

void db_merger::point_at_dst_artist(song_with_tag& source, song_with_tag& target) {
  const std::int64_t artist_id = map_artist(source);
  artist a;
  a.artist_id = artist_id;
  if (source.get_artist() != nullptr) a.artist_name = source.get_artist()->artist_name;
  target.set_artist(_dst, artist_id > 0 ? &a : nullptr, false);
}

void db_merger::point_at_dst_album(song_with_tag& source, song_with_tag& target) {
  const std::int64_t album_id = map_album(source);
  album al;
  al.album_id = album_id;
  if (source.get_album() != nullptr) al.album_name = source.get_album()->album_name;
  target.set_album(_dst, album_id > 0 ? &al : nullptr, false);
}

void db_merger::point_at_dst_genre_set(song_with_tag& source, song_with_tag& target) {
  const std::int64_t genset_id = map_genre_set(source);
  genre_set g;
  g.genset_id = genset_id;
  if (source.song_genre_set.get() != nullptr)
    g.genset_text = source.song_genre_set.get()->genset_text;
  if (genset_id > 0) {
    target.song_genre_set.set(_dst, &g, false);
  } else {
    target.song_genre_set.reset();
  }
}

void db_merger::point_at_dst_rows(song_with_tag& source, song_with_tag& target) {
  point_at_dst_artist(source, target);
  point_at_dst_album(source, target);
  point_at_dst_genre_set(source, target);
}

namespace {

// The fields of a song that the update phase merges one by one; the
// content hash and the server id go with the later change as a whole.
struct merged_field {
  bool (*same)(song& a, song& b);
  int what;  // 0 a column, copied by `copy`; 1 the artist, 2 the album, 3 the genre set
  void (*copy)(const song& from, song& to);
  song_field code;  // where its change time is recorded
};

template <typename T, T song::*column>
bool same_column(song& a, song& b) {
  return a.*column == b.*column;
}
template <typename T, T song::*column>
void copy_column(const song& from, song& to) {
  to.*column = from.*column;
}

// Names and titles are one in Unicode normal form C: each device keeps its
// own spelling of a song both hold.
bool same_title(song& a, song& b) { return same_nfc(a.song_title, b.song_title); }
bool same_artist(song& a, song& b) {
  const artist* x = a.get_artist();
  const artist* y = b.get_artist();
  return same_nfc(x == nullptr ? std::string() : x->artist_name,
                  y == nullptr ? std::string() : y->artist_name);
}
bool same_album(song& a, song& b) {
  const album* x = a.get_album();
  const album* y = b.get_album();
  return same_nfc(x == nullptr ? std::string() : x->album_name,
                  y == nullptr ? std::string() : y->album_name);
}
bool same_genre(song& a, song& b) { return genre_text(a) == genre_text(b); }

const merged_field kSongFields[] = {
    {&same_column<decltype(song::song_tag_state), &song::song_tag_state>, 0,
     &copy_column<decltype(song::song_tag_state), &song::song_tag_state>, song_field::tag_state},
    {&same_title, 0, &copy_column<decltype(song::song_title), &song::song_title>,
     song_field::title},
    {&same_column<decltype(song::song_duration), &song::song_duration>, 0,
     &copy_column<decltype(song::song_duration), &song::song_duration>, song_field::duration},
    {&same_column<decltype(song::composer), &song::composer>, 0,
     &copy_column<decltype(song::composer), &song::composer>, song_field::none},
    {&same_column<decltype(song::song_copyright), &song::song_copyright>, 0,
     &copy_column<decltype(song::song_copyright), &song::song_copyright>, song_field::copyright},
    {&same_column<decltype(song::song_track), &song::song_track>, 0,
     &copy_column<decltype(song::song_track), &song::song_track>, song_field::track},
    {&same_column<decltype(song::song_disc_number), &song::song_disc_number>, 0,
     &copy_column<decltype(song::song_disc_number), &song::song_disc_number>,
     song_field::disc_number},
    {&same_column<decltype(song::song_year), &song::song_year>, 0,
     &copy_column<decltype(song::song_year), &song::song_year>, song_field::year},
    {&same_artist, 1, nullptr, song_field::artist},
    {&same_album, 2, nullptr, song_field::album},
    {&same_genre, 3, nullptr, song_field::genre_set},
};
static_assert(sizeof kSongFields / sizeof kSongFields[0] <= 32, "a bit per field");

// Whether two rows of one song agree in every merged field and the hash.
bool same_merged_tags(song& a, song& b) {
  if (a.song_content_hash != b.song_content_hash) return false;
  for (const merged_field& f : kSongFields)
    if (!f.same(a, b)) return false;
  return true;
}

// A field's side that never changed it since the song's first row: older
// than any change.
constexpr std::int64_t kUntouched = -1;
// A recorded field time older than any change, newer than untouched.
constexpr std::int64_t kOlderThanAnyChange = 0;

}  // namespace

bool db_merger::insert_song(song_with_tag& row, song_with_tag* current, bool as_peers,
                            std::vector<inserted_song>& inserted) {
  if (row.song_title.empty()) {
    ++_summary.skipped_without_title;
    return false;
  }
  // 1. Sync point: the peer's for its local songs, else dst's of that name.
  const sync_point* point = row.get_sync_point();
  sync_point target_point = _peer;
  if (point != nullptr && !as_peers) {
    auto found = _dst_points.find(point->sp_name);
    if (found == _dst_points.end()) {
      // dst's own songs come back from peers only after dst deleted them.
      if (point->sp_name != _dst_store_id) ++_summary.skipped_unknown_sync_point;
      return false;
    }
    target_point = found->second;
  }
  const std::int64_t src_id = row.song_id;
  song_with_tag s = row;
  point_at_dst_rows(row, s);
  s.song_sync_point.set(_dst, &target_point, true);
  s.song_artwork.reset();
  s.song_id = 0;
  if (!_song_inserter) _song_inserter = std::make_unique<orm::row_inserter<song>>(_dst.proxy());
  const int added = _song_inserter->insert(s);
  if (!check(orm::status::from_connection(_dst.db().handle(), added))) return false;
  ++_summary.songs_added;
  const bool edited = current != nullptr && !same_tags(*current, row);
  std::uint32_t changed = 0;
  if (edited) {
    for (std::size_t i = 0; i < sizeof kSongFields / sizeof kSongFields[0]; ++i)
      if (!kSongFields[i].same(*current, row)) changed |= 1u << i;
  }
  inserted.push_back(inserted_song{std::move(s), edited ? current : nullptr, src_id, changed});
  return true;
}

void db_merger::complete_inserted_song(inserted_song& song, const field_times* peer_times) {
  song_with_tag& s = song.row;
  // The peer's current tags, when they differ from its first-inserted ones.
  if (song.current != nullptr) {
    copy_tags_to(*song.current, s);
    point_at_dst_rows(*song.current, s);
    s.song_artwork.reset();
    check(update_song(s));
  }
  // The copy keeps the time of the peer's change, so that a later edit on
  // either device still wins over it; a song the peer logged no change of
  // is older than any change.
  const change peer_change = src_change_of(song.src_id);
  carry_change(s.song_id, peer_change);
  // So do its fields: the times the peer recorded, else the song's change
  // for a field that differs from the first row. The update above stamped
  // its own time on the fields it changed.
  if (_dst_field_times && (song.current != nullptr || peer_times != nullptr)) {
    if (song.current != nullptr) clear_field_times(s.song_id);
    for (std::size_t i = 0; i < sizeof kSongFields / sizeof kSongFields[0]; ++i) {
      const song_field code = kSongFields[i].code;
      if (code == song_field::none) continue;
      std::int64_t time = (song.changed & (1u << i)) != 0 ? peer_change.time : kUntouched;
      if (peer_times != nullptr) {
        auto recorded = peer_times->find(static_cast<std::int32_t>(code));
        if (recorded != peer_times->end()) time = recorded->second;
      }
      if (time != kUntouched) write_field_time(s.song_id, static_cast<std::int32_t>(code), time);
    }
  }
  _songs_map[song.src_id] = s.song_id;
}

void db_merger::note_field_time(field_times& times, std::int64_t field, std::int64_t time) {
  // A peer's codes of fields this program does not merge are passed over;
  // a time before 1970 counts as 1970.
  if (field < 1 || field > kLastSongField) return;
  times[static_cast<std::int32_t>(field)] = std::max<std::int64_t>(0, time);
}

db_merger::field_times db_merger::read_field_times(orm::dbo& db, std::int64_t id) {
  field_times times;
  orm::sqlite3stmt& read =
      kept(db, "SELECT sft_field, sft_time FROM song_field_times WHERE sft_song_id = ?");
  orm::statement_reset after_use(read);
  read.bind_int64(1, id);
  int code;
  while ((code = read.step()) == SQLITE_ROW)
    note_field_time(times, read.column_int64(0), read.column_int64(1));
  if (&db == &_dst) check(read.status_of(code));
  return times;
}

void db_merger::write_field_time(std::int64_t dst_id, std::int32_t field, std::int64_t time) {
  if (time == kUntouched) {
    orm::sqlite3stmt& remove =
        kept(_dst, "DELETE FROM song_field_times WHERE sft_song_id = ? AND sft_field = ?");
    orm::statement_reset after_use(remove);
    remove.bind_int64(1, dst_id);
    remove.bind_int64(2, field);
    check(remove.run());
    return;
  }
  orm::sqlite3stmt& write = kept(_dst,
                                 "INSERT OR REPLACE INTO song_field_times (sft_song_id, sft_field, "
                                 "sft_time) VALUES (?, ?, ?)");
  orm::statement_reset after_use(write);
  write.bind_int64(1, dst_id);
  write.bind_int64(2, field);
  write.bind_int64(3, time);
  check(write.run());
}

void db_merger::clear_field_times(std::int64_t dst_id) {
  orm::sqlite3stmt& remove = kept(_dst, "DELETE FROM song_field_times WHERE sft_song_id = ?");
  orm::statement_reset after_use(remove);
  remove.bind_int64(1, dst_id);
  check(remove.run());
}

void db_merger::update_matched_songs() {
  orm::sqlite3stmt src_read(_src.db(), kSongWithChangeSql);
  orm::sqlite3stmt dst_read(_dst.db(), kSongWithChangeSql);
  orm::sqlite3stmt src_base(_src.db(), kConstSongSql);
  orm::sqlite3stmt dst_base(_dst.db(), kConstSongSql);
  // Reads a row and its change-log id and time (id 0 when it has none).
  auto read = [](orm::dbo& db, orm::sqlite3stmt& stmt, std::int64_t id, song_with_tag& row,
                 change& c) {
    orm::statement_reset after_use(stmt);
    stmt.bind_int64(1, id);
    if (!db.fetch(stmt, row, false)) return false;
    const int id_column = stmt.column_index("cl_id");
    const int time_column = stmt.column_index("cl_timestamp");
    const int operation_column = stmt.column_index("cl_operation");
    c.id = id_column >= 0 ? stmt.column_int64(id_column) : 0;
    c.time = time_column >= 0 ? stmt.column_int64(time_column) : 0;
    c.edit = operation_column >= 0 && stmt.column_int64(operation_column) == change_log_update;
    return true;
  };
  auto read_base = [](orm::dbo& db, orm::sqlite3stmt& stmt, std::int64_t id, song_with_tag& row) {
    orm::statement_reset after_use(stmt);
    stmt.bind_int64(1, id);
    return db.fetch(stmt, row, false);
  };
  // Which change both devices keep where both changed the same field: the
  // later change; in the same second an edit before an untouched copy;
  // then the device with the larger store id. Both sides of a sync order
  // the same way.
  auto dst_precedes = [this](const change& d, const change& s) {
    if (d.time != s.time) return d.time > s.time;
    if (d.edit != s.edit) return d.edit;
    return _dst_store_id > _src_store_id;
  };
  for (std::size_t start = 0; start < _matched.size(); start += kBatch) {
    orm::transaction t(_dst);
    const std::size_t end = std::min(_matched.size(), start + kBatch);
    for (std::size_t i = start; i < end; ++i) {
      song_with_tag from, to, from_base, to_base;
      change src_change, dst_change;
      if (!read(_src, src_read, _matched[i].first, from, src_change)) continue;
      if (!read(_dst, dst_read, _matched[i].second, to, dst_change)) continue;
      if (src_change.id == 0 || same_merged_tags(from, to) || refused(from)) continue;
      const bool dst_wins = dst_change.id != 0 && dst_precedes(dst_change, src_change);
      // Field by field: each side's value counts with the time it last
      // changed (recorded, or the song's change when it differs from the
      // first-inserted row), untouched older than any change. The later
      // wins; at equal times (or both untouched, from different first
      // rows) the song's later change, as both devices order it.
      const bool bases = read_base(_src, src_base, _matched[i].first, from_base) &&
                         read_base(_dst, dst_base, _matched[i].second, to_base);
      const bool by_field = _src_field_times && _dst_field_times;
      field_times src_times, dst_times;
      if (by_field) {
        src_times = read_field_times(_src, _matched[i].first);
        dst_times = read_field_times(_dst, _matched[i].second);
      }
      auto time_of = [&](const merged_field& f, song& now, song& base, const field_times& times,
                         const change& c) {
        if (by_field && f.code != song_field::none) {
          auto recorded = times.find(static_cast<std::int32_t>(f.code));
          if (recorded != times.end()) return recorded->second;
        }
        return !bases || !f.same(now, base) ? c.time : kUntouched;
      };
      bool took = false;
      std::vector<std::pair<song_field, std::int64_t>> taken_times;
      for (const merged_field& f : kSongFields) {
        if (f.same(from, to)) continue;
        const std::int64_t src_time = time_of(f, from, from_base, src_times, src_change);
        const std::int64_t dst_time = time_of(f, to, to_base, dst_times, dst_change);
        const bool take = src_time != dst_time ? src_time > dst_time : !dst_wins;
        if (!take) continue;
        took = true;
        if (f.code != song_field::none) {
          // A value the peer never changed that is not dst's own first one
          // (another device's spelling of the song) is older than any
          // change, but unrecorded it would count here with the song's
          // change time and beat a later real edit of the field.
          const bool untouched_here = src_time == kUntouched && bases && f.same(from, to_base);
          taken_times.emplace_back(
              f.code, src_time != kUntouched || untouched_here ? src_time : kOlderThanAnyChange);
        }
        switch (f.what) {
          case 0:
            f.copy(from, to);
            break;
          case 1:
            point_at_dst_artist(from, to);
            break;
          case 2:
            point_at_dst_album(from, to);
            break;
          default:
            point_at_dst_genre_set(from, to);
        }
      }
      if (!dst_wins && from.song_content_hash != to.song_content_hash) {
        to.song_content_hash = from.song_content_hash;
        took = true;
      }
      if (!dst_wins && !from.song_server_id.empty() && from.song_server_id != to.song_server_id) {
        to.song_server_id = from.song_server_id;
        to.song_artwork.reset();
        took = true;
      }
      if (!took || to.song_title.empty()) {
        // dst's version wins but the peer holds another: log dst's again
        // (same time and kind) so that its next diff carries it back.
        relog(to.song_id, dst_change);
        continue;
      }
      if (check(update_song(to))) {
        ++_summary.songs_updated;
        // The peer's version keeps the peer's change (time and kind: a
        // spelling taken from an untouched copy is no edit here); a mix of
        // both is an edit as new as the later of the two and travels back
        // to the peer.
        change kept_change = src_change;
        if (!same_merged_tags(from, to)) {
          kept_change.time = std::max(src_change.time, dst_change.time);
          kept_change.edit = true;
        }
        carry_change(to.song_id, kept_change);
        // The fields taken keep the peer's times, not the update's.
        if (_dst_field_times)
          for (const auto& taken : taken_times)
            write_field_time(to.song_id, static_cast<std::int32_t>(taken.first), taken.second);
      }
    }
  }
}

orm::query_result db_merger::update_song(song& row) {
  if (!_song_updater) _song_updater = std::make_unique<orm::row_updater<song>>(_dst.db());
  return _dst.exec_update(*_song_updater, row);
}

void db_merger::relog(std::int64_t dst_id, const change& c) {
  orm::sqlite3stmt& remove =
      kept(_dst,
           "DELETE FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG " AND cl_rowid = ?");
  orm::statement_reset remove_reset(remove);
  remove.bind_int64(1, dst_id);
  check(remove.run());
  orm::sqlite3stmt& insert =
      kept(_dst,
           "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
           "cl_rowid_related, cl_timestamp) VALUES (" HV_SQL_OBJECT_SONG ", ?, ?, 0, ?)");
  orm::statement_reset insert_reset(insert);
  insert.bind_int64(1, c.edit ? change_log_update : change_log_insert);
  insert.bind_int64(2, dst_id);
  insert.bind_int64(3, c.time);
  check(insert.run());
}

void db_merger::carry_change(std::int64_t dst_id, const change& c) {
  orm::sqlite3stmt& stamp =
      kept(_dst,
           "UPDATE change_log SET cl_timestamp = ?, cl_operation = ? WHERE cl_object_type "
           "= " HV_SQL_OBJECT_SONG " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
           ", " HV_SQL_CHANGE_LOG_UPDATE ") AND cl_rowid = ?");
  orm::statement_reset stamp_reset(stamp);
  stamp.bind_int64(1, c.time);
  stamp.bind_int64(2, c.edit ? change_log_update : change_log_insert);
  stamp.bind_int64(3, dst_id);
  check(stamp.run());
}

void db_merger::find_what_peer_has_seen() {
  auto seen = _src_points.find(_dst_store_id);
  if (seen == _src_points.end()) {
    _peer_seen = 0;
    return;
  }
  // The position alone would count dst's changes written after a restore,
  // at positions the peer merged in dst's old history, as seen: a deletion
  // made since would give way to the peer's copy.
  const sync_point& point = seen->second;
  if (!position_still_shared(_dst, point.sp_last_sync_remote, point.sp_description, _peer_seen)) {
    check(orm::status::aborted("the change log's history was not read"));
    _peer_seen = 0;
  }
  _peer_position_here = point.sp_last_sync_remote;
}

void db_merger::show_peer_the_history_it_lacks() {
  // The peer merged dst's log, in the history dst had before it was
  // restored, up to the very position dst's log ends at now. Asked from
  // there, dst would answer that nothing changed, and the peer would never
  // meet dst's new history (its deletions among it). Moved on, as a later
  // change of its object moves a row, dst's last row makes the peer's
  // next request show the history it does not know.
  if (_peer_seen >= _peer_position_here || !complete()) return;
  orm::transaction t(_dst);
  // A run before a measurement re-dates the rows of its positions: a row
  // of one stays where it is (as does the first row, of no object).
  std::int64_t last = 0, type = -1, runs = -1;
  if (!_dst.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", last) ||
      last != _peer_position_here ||
      !_dst.select_first_int64({"SELECT cl_object_type FROM change_log WHERE cl_id = ?", {last}},
                               type) ||
      type < 0 || !_dst.select_first_int64("SELECT COUNT(*) FROM unconfirmed_runs", runs) ||
      runs != 0)
    return;
  if (check(_dst.run({"INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
                      "cl_rowid_related, cl_description, cl_timestamp) SELECT cl_object_type, "
                      "cl_operation, cl_rowid, cl_rowid_related, cl_description, cl_timestamp "
                      "FROM change_log WHERE cl_id = ?",
                      {last}})))
    check(_dst.run({"DELETE FROM change_log WHERE cl_id = ?", {last}}));
}

orm::sqlite3stmt& db_merger::kept(orm::dbo& db, const char* sql) {
  std::unique_ptr<orm::sqlite3stmt>& stmt = _kept[std::make_pair(&db, std::string(sql))];
  if (!stmt) stmt = std::make_unique<orm::sqlite3stmt>(db.db(), sql);
  return *stmt;
}

bool db_merger::load_deletions(orm::dbo& db, std::int64_t from, std::int64_t to,
                               deletion_map& out) {
  orm::sqlite3stmt read(db.db(),
                        "SELECT cl_rowid_related, cl_description, cl_timestamp FROM change_log "
                        "WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                        " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
                        " AND cl_id > ? AND cl_id <= ?");
  read.bind_int64(1, from);
  read.bind_int64(2, to);
  int code;
  std::string key;
  while ((code = read.step()) == SQLITE_ROW) {
    read.get_string(1, key);
    // Keyed as the songs are: in normal form C.
    out.emplace(utf8_nfc(key),
                deletion{static_cast<std::int32_t>(read.column_int64(0)), read.column_int64(2)});
  }
  return check(read.status_of(code));
}

std::optional<std::int64_t> db_merger::find_deletion(const deletion_map& deletions,
                                                     const keyed_song& s) {
  // A hash of 0 matches any hash, as in the song walk.
  std::optional<std::int64_t> latest;
  auto range = deletions.equal_range(s.tag_key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.hash != s.hash && it->second.hash != 0 && s.hash != 0) continue;
    if (!latest || it->second.time > *latest) latest = it->second.time;
  }
  return latest;
}

std::optional<std::int64_t> db_merger::deleted_by_peer(const keyed_song& s) {
  if (!_peer_deletions_loaded) {
    // The peer's deletions since dst last merged it, read once: a merge
    // may have many deletion candidates (every dst song an incremental
    // file does not carry).
    _peer_deletions_loaded = true;
    load_deletions(_src, _peer.sp_last_sync_remote, _src_max, _peer_deletions);
  }
  return find_deletion(_peer_deletions, s);
}

std::optional<std::int64_t> db_merger::deleted_here(const keyed_song& s, bool whole_log) {
  if (!_own_deletions_loaded) {
    // dst's deletions the peer has not seen. Measured from dst's position
    // for the peer instead, a song deleted here came back with the peer's
    // next mention of it, or with the same file merged again.
    _own_deletions_loaded = true;
    load_deletions(_dst, peer_has_seen(), _dst_max, _own_deletions);
  }
  std::optional<std::int64_t> when = find_deletion(_own_deletions, s);
  if (when || !whole_log) return when;
  if (!_all_own_deletions_loaded) {
    _all_own_deletions_loaded = true;
    load_deletions(_dst, 0, _dst_max, _all_own_deletions);
  }
  return find_deletion(_all_own_deletions, s);
}

db_merger::change db_merger::src_change_of(std::int64_t src_id) {
  if (!_src_changes_loaded) {
    _src_changes_loaded = true;
    orm::sqlite3stmt read(_src.db(),
                          "SELECT cl_rowid, cl_id, cl_timestamp, cl_operation FROM change_log "
                          "WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                          " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
                          ", " HV_SQL_CHANGE_LOG_UPDATE ")");
    int code;
    while ((code = read.step()) == SQLITE_ROW)
      _src_changes[read.column_int64(0)] =
          change{read.column_int64(1), read.column_int64(2), read.column_int64(3) == 2};
    check(read.status_of(code));
  }
  auto found = _src_changes.find(src_id);
  return found != _src_changes.end() ? found->second : change{};
}

db_merger::change db_merger::dst_change_of(std::int64_t dst_id) {
  orm::sqlite3stmt& read = kept(
      _dst,
      "SELECT cl_id, cl_timestamp, cl_operation FROM change_log WHERE cl_object_type "
      "= " HV_SQL_OBJECT_SONG " AND cl_rowid = ? AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
      ", " HV_SQL_CHANGE_LOG_UPDATE ")");
  orm::statement_reset after_use(read);
  read.bind_int64(1, dst_id);
  change c;
  const int code = read.step();
  if (code == SQLITE_ROW)
    c = change{read.column_int64(0), read.column_int64(1), read.column_int64(2) == 2};
  else
    check(read.status_of(code));
  return c;
}

void db_merger::delete_songs() {
  bool deleted = false;
  for (std::size_t start = 0; start < _deletion_candidates.size(); start += kBatch) {
    orm::transaction t(_dst);
    const std::size_t end = std::min(_deletion_candidates.size(), start + kBatch);
    for (std::size_t i = start; i < end; ++i) {
      const keyed_song& item = _deletion_candidates[i];
      const std::optional<std::int64_t> deleted_at = deleted_by_peer(item);
      if (!deleted_at) continue;
      // A change here later than the peer's deletion keeps the song; it
      // travels back to the peer with its change-log row, which is logged
      // again when the peer has already seen it.
      const change here = dst_change_of(item.id);
      if (here.id != 0 && here.time > *deleted_at) {
        ++_summary.kept_against_deletion;
        if (here.id <= peer_has_seen()) relog(item.id, here);
        continue;
      }
      orm::sqlite3stmt& read =
          kept(_dst, "SELECT song_sp_id, song_filename FROM songs WHERE song_id = ?");
      orm::statement_reset read_reset(read);
      read.bind_int64(1, item.id);
      if (read.step() != SQLITE_ROW) continue;
      if (read.column_type(0) == SQLITE_NULL) {
        std::string file;
        read.get_string(1, file);
        _deleted_files.push_back(file);
      }
      orm::sqlite3stmt& remove = kept(_dst, "DELETE FROM songs WHERE song_id = ?");
      orm::statement_reset remove_reset(remove);
      remove.bind_int64(1, item.id);
      if (check(remove.run())) {
        ++_summary.songs_deleted;
        deleted = true;
        // The deletion keeps the peer's time: a change made elsewhere
        // after the peer deleted the song still wins where the two meet.
        // So do the removals from playlists that the deletion brought
        // along, which are no change of those playlists made here.
        orm::sqlite3stmt& stamp =
            kept(_dst,
                 "UPDATE change_log SET cl_timestamp = ?1 WHERE "
                 "((cl_object_type = " HV_SQL_OBJECT_SONG
                 " AND cl_rowid = ?2) OR (cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
                 " AND "
                 "cl_rowid_related = ?2 AND cl_id > ?3)) AND "
                 "cl_operation = " HV_SQL_CHANGE_LOG_DELETE);
        orm::statement_reset stamp_reset(stamp);
        stamp.bind_int64(1, *deleted_at);
        stamp.bind_int64(2, item.id);
        stamp.bind_int64(3, _dst_max);
        check(stamp.run());
      }
    }
  }
  if (deleted) {
    orm::transaction t(_dst);
    update_playlist_counts(_dst, 0);
  }
  if (_peer.sp_type != sync_point::type_unknown_store) record_foreign_deletions();
}

void db_merger::record_foreign_deletions() {
  // A deletion the peer reports of a song this library does not hold (yet)
  // is kept in dst's change log as well: a copy of the song that a third
  // device relays later is then refused like one deleted here, and the
  // deletion travels on to dst's other peers. One row per song.
  orm::sqlite3stmt deletions(_src.db(),
                             "SELECT cl_rowid_related, cl_description, cl_timestamp FROM "
                             "change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                             " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
                             " AND cl_id "
                             "> ? AND cl_id <= ?");
  deletions.bind_int64(1, _peer.sp_last_sync_remote);
  deletions.bind_int64(2, _src_max);
  std::vector<std::pair<keyed_song, std::int64_t>> reported;
  int code;
  while ((code = deletions.step()) == SQLITE_ROW) {
    keyed_song item{0, std::string(), static_cast<std::int32_t>(deletions.column_int64(0))};
    deletions.get_string(1, item.tag_key);
    // A title and an artist name.
    if (item.tag_key.size() > 2 * kPeerTextMax ||
        peer_text_refusal(item.tag_key.substr(0, kPeerTextMax)) != nullptr) {
      note_refused("a song's deletion", "its description is too long or not UTF-8 text");
      continue;
    }
    reported.emplace_back(item, deletions.column_int64(2));
  }
  if (code != SQLITE_DONE) ++_summary.failed_statements;
  if (reported.empty()) return;
  // dst's own deletion of the song, or one it took from another peer
  // before: the latest time it knows.
  const std::string known_deletion =
      "FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
      " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
      " AND cl_rowid_related = ?1 AND nfc(cl_description) = nfc(?2) COLLATE NOCASE";
  orm::sqlite3stmt known(_dst.db(), "SELECT MAX(cl_timestamp) " + known_deletion);
  orm::sqlite3stmt forget(_dst.db(), "DELETE " + known_deletion);
  orm::sqlite3stmt held(_dst.db(),
                        "SELECT 1 FROM const_songs LEFT JOIN artists ON const_songs.song_artist_id "
                        "= artists.artist_id WHERE nfc(COALESCE(const_songs.song_title, '') || "
                        "COALESCE(artists.artist_name, '')) = nfc(?) COLLATE NOCASE AND "
                        "const_songs.song_content_hash = ?");
  orm::sqlite3stmt insert(
      _dst.db(),
      "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
      "cl_rowid_related, cl_description, cl_timestamp) VALUES (" HV_SQL_OBJECT_SONG
      ", " HV_SQL_CHANGE_LOG_DELETE ", 0, ?, ?, ?)");
  orm::transaction t(_dst);
  for (const auto& entry : reported) {
    const keyed_song& item = entry.first;
    bool earlier_known = false;
    {
      orm::statement_reset after_use(known);
      known.bind_int64(1, item.hash);
      known.bind_string(2, item.tag_key);
      if (known.step() == SQLITE_ROW && known.column_type(0) != SQLITE_NULL) {
        if (known.column_int64(0) >= entry.second) continue;
        earlier_known = true;
      }
    }
    {
      orm::statement_reset after_use(held);
      held.bind_string(1, item.tag_key);
      held.bind_int64(2, item.hash);
      if (held.step() == SQLITE_ROW) continue;
    }
    if (earlier_known) {
      // The peer's deletion is later than the one dst knows: a copy that
      // changed between the two must give way to it, here and on dst's
      // other peers. It takes the earlier one's place, at the log's end.
      orm::statement_reset after_use(forget);
      forget.bind_int64(1, item.hash);
      forget.bind_string(2, item.tag_key);
      if (!check(forget.run())) continue;
    }
    orm::statement_reset after_use(insert);
    insert.bind_int64(1, item.hash);
    insert.bind_string(2, item.tag_key);
    insert.bind_int64(3, entry.second);
    check(insert.run());
  }
}

void db_merger::merge_presence() {
  std::int64_t tables = 0;
  if (!check(_src.select_first_int64(
          "SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' AND name = 'presence'",
          tables)) ||
      tables == 0)
    return;
  presence_map groups;
  {
    orm::sqlite3stmt read(_src.db(), "SELECT * FROM presence");
    if (read.step() != SQLITE_ROW) return;
    const int column = read.column_index("data");
    if (column < 0) return;
    const auto* bytes =
        static_cast<const std::uint8_t*>(sqlite3_column_blob(read.handle(), column));
    const int size = sqlite3_column_bytes(read.handle(), column);
    if (bytes == nullptr || size <= 0) return;
    if (!decode_presence(bytes, static_cast<std::size_t>(size), groups)) {
      write_error_log("db_merger: the presence blob is malformed");
      return;
    }
  }
  std::vector<std::int64_t> ids;
  if (!groups.empty()) {
    orm::sqlite3stmt songs(_dst.db(), "SELECT song_id, song_server_id FROM songs");
    std::string server_id;
    while (songs.step() == SQLITE_ROW) {
      songs.get_string(1, server_id);
      const presence_id id = split_server_id(server_id);
      auto group = groups.find(id.key);
      if (group != groups.end() && group->second.count(id.member) != 0)
        ids.push_back(songs.column_int64(0));
    }
    std::sort(ids.begin(), ids.end());
  }
  // Only the difference is written: a peer's presence changes little
  // between two merges, and the library may hold 100,000 songs.
  std::vector<std::int64_t> held;
  {
    orm::sqlite3stmt read(_dst.db(), "SELECT sps_song_id FROM sp_songs WHERE sps_sp_id = ?");
    read.bind_int64(1, _peer.sp_id);
    int code;
    while ((code = read.step()) == SQLITE_ROW) held.push_back(read.column_int64(0));
    if (!check(read.status_of(code))) return;
    std::sort(held.begin(), held.end());
  }
  std::vector<std::int64_t> gone, come;
  std::set_difference(held.begin(), held.end(), ids.begin(), ids.end(), std::back_inserter(gone));
  std::set_difference(ids.begin(), ids.end(), held.begin(), held.end(), std::back_inserter(come));
  if (gone.empty() && come.empty()) return;
  orm::transaction t(_dst);
  orm::sqlite3stmt remove(_dst.db(),
                          "DELETE FROM sp_songs WHERE sps_song_id = ? AND sps_sp_id = ?");
  for (std::int64_t id : gone) {
    orm::statement_reset after_use(remove);
    remove.bind_int64(1, id);
    remove.bind_int64(2, _peer.sp_id);
    check(remove.run());
  }
  orm::sqlite3stmt insert(_dst.db(), "INSERT INTO sp_songs (sps_sp_id, sps_song_id) VALUES(?, ?)");
  for (std::int64_t id : come) {
    orm::statement_reset after_use(insert);
    insert.bind_int64(1, _peer.sp_id);
    insert.bind_int64(2, id);
    check(insert.run());
  }
}

void db_merger::advance_peer() {
  if (_summary.refused_from_peer > kRefusalsLogged)
    write_error_log("db_merger: refused %d rows of the peer %s in all", _summary.refused_from_peer,
                    _src_store_id.c_str());
  // The clock of dst never runs behind what it has taken from the peer.
  std::int64_t latest = 0;
  if (orm::device_clock* clock = orm::device_clock::of(_dst.db().handle()))
    if (_src.select_first_int64("SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log", latest))
      clock->note_seen(latest);
  if (!complete()) {
    write_error_log("db_merger: %d statements failed, the sync point of %s stays where it was",
                    _summary.failed_statements, _src_store_id.c_str());
    return;
  }
  orm::transaction t(_dst);
  std::int64_t local = 1;
  // Unread, the point would be moved to the log's start.
  if (!check(_dst.select_first_int64("SELECT COALESCE(MAX(cl_id), 1) FROM change_log", local)))
    return;
  _peer.sp_last_sync_local = local;
  _peer.sp_last_sync_remote = std::max(_peer.sp_last_sync_remote, _src_max);
  // What the peer's log holds at the position merged, for the next file's
  // check (check_history). It is built from the peer's last row, as long
  // as that row makes it: bounded as every text of a peer, or none kept
  // (an empty anchor tells nothing, and the next check passes).
  std::string anchor;
  if (_peer.sp_last_sync_remote == _src_max && change_log_anchor(_src, "main", _src_max, anchor)) {
    if (const char* why = peer_text_refusal(anchor)) {
      note_refused("the change log's anchor", why);
      anchor.clear();
    }
    _peer.sp_description = anchor;
  }
  _peer.sp_last_sync_timestamp = static_cast<std::int64_t>(std::time(nullptr));
  check(_dst.update(_peer));
}

}  // namespace core2
