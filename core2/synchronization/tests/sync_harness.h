// Test helper: the property harness of library sync. A scenario is 2 to 4
// simulated devices (synchronization/tests/sync_device.h) and a list of
// operations drawn from a seed: imports, tag edits, deletions, playlist
// edits, clock steps and pulls (the real diff into a file and the real
// merge of it), some pulls with a local edit in the middle of the diff, a
// statement refused inside the merge, or the same file merged twice; in a
// world of unconfirmed runs, edits of several fields at once and runs of a
// device before a measurement, each with its own wrong time (the device
// serves and merges nothing meanwhile), re-dated by the real re-dating
// (core/unconfirmed_runs.h) when the device measures its time again.
//
// After every merge: integrity, foreign keys, every counter the triggers
// keep, no song without a title, the presence of the peer, and (when
// asked) that merging the same file again changed nothing. At the end,
// rounds of pulls between every pair, then:
//   - nothing lost: every song imported and never deleted is on every
//     device; the latest edit of each song, and of each field of a song
//     (alone in its second, not followed by a deletion), holds on every
//     device; every playlist name created and never renamed or deleted
//     anywhere is on every device, and so is every song put into such a
//     playlist, unless it was deleted or the playlist emptied somewhere;
//   - nothing deleted comes back: no song deleted, no playlist name
//     deleted and not given again, no song emptied out of a playlist of
//     such a name and not put in again;
//   - convergence: the canonical dumps of all devices agree, songs and
//     playlists with their songs;
//   - quiet: two more rounds write nothing.
// A failing scenario is shrunk to a shorter list of operations that still
// fails. For tests and the soak tool only.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_HARNESS_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_HARNESS_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/unconfirmed_runs.h"
#include "music_library/playlists.h"
#include "orm/device_clock.h"
#include "orm/tests/test_db.h"
#include "orm/transaction.h"
#include "synchronization/presence.h"
#include "synchronization/tests/sync_device.h"
#include "synchronization/tests/test_clock.h"
#include "utils/assertion.h"

namespace core2 {
namespace testing {

struct sync_op {
  enum kind {
    import_song,
    edit_song,
    delete_song,
    create_playlist,
    rename_playlist,
    fill_playlist,
    empty_playlist,
    delete_playlist,
    step_clock,
    pull_plain,
    pull_edit_during_diff,
    pull_refused_statement,
    pull_merge_twice,
    // Only where scenario_options::clocks_and_restores: a backup of the
    // device's library; the library replaced by its last backup, after
    // the other devices pulled from it (they hold what it loses) and with
    // the songs imported since found again in its music folder.
    back_up_device,
    restore_device,
    // Only where scenario_options::unconfirmed_runs: an edit of a song's
    // year and copyright in one statement; a run of the device that starts
    // before a measurement, its time off by an error of its own (another
    // run while one is open: the clock set or stepped between two runs
    // without the service); the device's measurement, which re-dates what
    // its runs stamped.
    edit_fields,
    start_unconfirmed_run,
    measure_time,
    kinds
  };
  kind what;
  int device;
  int other;
  int a;
  int b;

  std::string describe() const {
    static const char* const names[] = {"import",
                                        "edit",
                                        "delete",
                                        "create playlist",
                                        "rename playlist",
                                        "fill playlist",
                                        "empty playlist",
                                        "delete playlist",
                                        "clock",
                                        "pull",
                                        "pull, edit during the diff",
                                        "pull, a statement refused",
                                        "pull, merged twice",
                                        "back up",
                                        "restore",
                                        "edit fields",
                                        "unconfirmed run",
                                        "measure"};
    std::ostringstream out;
    out << names[what] << " dev=" << device;
    if (what >= pull_plain && what <= pull_merge_twice) out << " from=" << other;
    out << " a=" << a << " b=" << b;
    return out.str();
  }
};

// What a scenario plays beside its operations.
struct scenario_options {
  // NOLINTNEXTLINE(google-explicit-constructor): a bool says the first.
  scenario_options(bool opening = true) : opening_round(opening) {}
  // Each device imports two songs and then (unless false) all pull from
  // each other once before the operations.
  bool opening_round = true;
  // Device 1's clock runs an hour ahead and device 2's an hour behind
  // (each corrected by the service's time, as at its login), and the
  // operations back up and restore libraries.
  bool clocks_and_restores = false;
  // Devices whose clocks are off as above run before measurements, each
  // run with its own error, and edit several fields at once.
  bool unconfirmed_runs = false;
};

// The skews of the devices' clocks in such a world, by device.
constexpr std::int64_t kDeviceSkews[] = {0, 3600, -3600, 0};

inline std::vector<sync_op> generate_ops(std::uint64_t seed, int devices, int count,
                                         bool restores = false, bool runs = false) {
  std::mt19937_64 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Weights: imports, edits and pulls most often. Backups and restores
  // only where asked (0 leaves the other worlds' draws as they were).
  static const int plain[sync_op::kinds] = {6, 5, 2, 1, 1, 2, 1, 1, 3, 6, 1, 1, 1, 0, 0, 0, 0, 0};
  static const int with_restores[sync_op::kinds] = {6, 5, 2, 1, 1, 2, 1, 1, 3,
                                                    6, 1, 1, 1, 1, 1, 0, 0, 0};
  static const int with_runs[sync_op::kinds] = {6, 5, 2, 1, 1, 2, 1, 1, 3,
                                                6, 1, 1, 1, 0, 0, 4, 2, 2};
  const int* weights = runs ? with_runs : restores ? with_restores : plain;
  int total = 0;
  for (int k = 0; k < sync_op::kinds; ++k) total += weights[k];
  std::vector<sync_op> ops;
  for (int i = 0; i < count; ++i) {
    int roll = pick(total);
    int k = 0;
    while (roll >= weights[k]) roll -= weights[k++];
    sync_op op{static_cast<sync_op::kind>(k), pick(devices), 0, pick(1000), pick(1000)};
    op.other = (op.device + 1 + pick(devices - 1)) % devices;
    ops.push_back(op);
  }
  return ops;
}

// What is wrong with a library after a merge: integrity, foreign keys,
// the counters the triggers keep, songs without a title; empty when
// nothing is.
inline std::string library_inconsistency(orm::dbo& db) {
  std::string integrity;
  const orm::query_result checked = db.select_string("PRAGMA integrity_check", integrity);
  if (checked.failed()) return "integrity not checked: " + checked.status().to_string();
  if (integrity != "ok") return "integrity: " + integrity;
  std::vector<std::string> fk;
  const orm::query_result keys = db.select_strings("PRAGMA foreign_key_check", fk);
  if (!keys) return "foreign keys not checked: " + keys.status().to_string();
  if (!fk.empty()) return "foreign keys broken";
  struct check {
    const char* name;
    const char* sql;  // answers the number of violations
  };
  static const check checks[] = {
      {"song_count",
       "SELECT (SELECT CAST(kv_value AS INTEGER) FROM kv_store WHERE kv_key = "
       "'song_count') - (SELECT COUNT(*) FROM songs)"},
      {"const rows",
       "SELECT (SELECT COUNT(*) FROM songs WHERE song_id NOT IN (SELECT song_id "
       "FROM const_songs)) + (SELECT COUNT(*) FROM const_songs WHERE song_id NOT "
       "IN (SELECT song_id FROM songs))"},
      {"titles", "SELECT COUNT(*) FROM songs WHERE song_title IS NULL OR song_title = ''"},
      {"artist counters",
       "SELECT COUNT(*) FROM artists a WHERE artist_song_count <> (SELECT COUNT(*) FROM songs "
       "WHERE song_artist_id = a.artist_id) OR artist_const_song_count <> (SELECT COUNT(*) FROM "
       "const_songs WHERE song_artist_id = a.artist_id) OR artist_remote_song_count <> (SELECT "
       "COUNT(*) FROM songs WHERE song_artist_id = a.artist_id AND song_sp_id IS NOT NULL)"},
      {"album counters",
       "SELECT COUNT(*) FROM albums a WHERE album_song_count <> (SELECT COUNT(*) FROM songs "
       "WHERE song_album_id = a.album_id) OR album_const_song_count <> (SELECT COUNT(*) FROM "
       "const_songs WHERE song_album_id = a.album_id) OR album_remote_song_count <> (SELECT "
       "COUNT(*) FROM songs WHERE song_album_id = a.album_id AND song_sp_id IS NOT NULL)"},
      {"genre counters",
       "SELECT COUNT(*) FROM genres g WHERE genre_song_count <> (SELECT COUNT(*) FROM songs JOIN "
       "gss ON gss_genset_id = song_genset_id WHERE gss_genre_id = g.genre_id)"},
      {"playlist counters",
       "SELECT COUNT(*) FROM playlists p WHERE playlist_song_count <> (SELECT COUNT(*) FROM "
       "playlist_songs WHERE pls_playlist_id = p.playlist_id) OR playlist_remote_song_count <> "
       "(SELECT COUNT(*) FROM playlist_songs JOIN songs ON pls_song_id = song_id WHERE "
       "pls_playlist_id = p.playlist_id AND song_sp_id IS NOT NULL)"},
  };
  for (const check& c : checks) {
    std::int64_t violations = -1;
    orm::ignore(db.select_first_int64(c.sql, violations), "unread, -1 is reported below");
    if (violations != 0) {
      std::vector<std::string> rows;
      orm::ignore(
          db.select_strings(
              "SELECT playlist_id || ':' || COALESCE(playlist_song_count, 'null') || '/' || "
              "COALESCE(playlist_remote_song_count, 'null') || ' rows ' || (SELECT COUNT(*) FROM "
              "playlist_songs WHERE pls_playlist_id = playlist_id) || ' songs ' || "
              "COALESCE((SELECT group_concat(pls_song_id || '@' || COALESCE((SELECT song_sp_id "
              "FROM songs WHERE song_id = pls_song_id), 'local')) FROM playlist_songs WHERE "
              "pls_playlist_id = playlist_id), '') FROM playlists",
              rows),
          "a detail of the message only");
      std::string detail;
      for (const std::string& r : rows) detail += " [" + r + "]";
      return (std::string("counter check '") + c.name + "'" + ": " + std::to_string(violations) +
              detail);
    }
  }
  return "";
}

class sync_scenario {
 public:
  static constexpr int kIdentities = 40;

  // With `opening_round` false the operations start on libraries that have
  // never merged anything (only the imports before them).
  sync_scenario(const std::string& folder, int devices, const scenario_options& options = true)
      : _folder(folder), _opening_round(options.opening_round), _options(options) {
    test_clock::install();
    test_clock::set_now(1700000000);
    for (int i = 0; i < devices; ++i) {
      const std::string name = "store-" + std::string(1, static_cast<char>('a' + i));
      device_clock_spec clock;
      clock.skew = kDeviceSkews[i % 4];
      _devices.push_back(std::make_unique<sync_device>(
          folder + "/" + name + ".db", name,
          options.clocks_and_restores || options.unconfirmed_runs ? &clock : nullptr));
      HV_ASSERT(_devices.back()->db().exec("PRAGMA synchronous = OFF").ok());
      _second.push_back(_devices.back()->open_another());
    }
    _backups.resize(_devices.size());
    _imported_on.resize(_devices.size());
    _open_run.resize(_devices.size());
  }

  // Runs the operations; the first property that fails, or empty.
  std::string run(const std::vector<sync_op>& ops) {
    // Every device imports two songs; then, unless asked otherwise, a
    // first round of pulls.
    for (std::size_t d = 0; d < _devices.size(); ++d) {
      import(static_cast<int>(d), static_cast<int>(2 * d));
      import(static_cast<int>(d), static_cast<int>(2 * d + 1));
    }
    if (_opening_round && !round()) return _failure;
    for (const sync_op& op : ops) {
      apply(op);
      if (!_failure.empty()) return _failure + " (at: " + op.describe() + ")";
    }
    for (std::size_t d = 0; d < _devices.size() && _failure.empty(); ++d)
      measure(static_cast<int>(d));
    if (!_failure.empty()) return _failure;
    for (int i = 0; i < 3; ++i)
      if (!round()) return _failure;
    check_final();
    return _failure;
  }

  // The canonical dump of one device's playlists: one line per playlist
  // name and one per entry (name and song identity), sorted; playlists
  // under a name that a rename or a deletion touched are left out (two
  // playlists that meet under one name are one, so renames that cross
  // each other on two devices may leave them with different names).
  std::vector<std::string> playlist_dump(int d) {
    std::vector<std::string> names, lines;
    check_read(dev(d).db().select_strings("SELECT playlist_name FROM playlists", names),
               "the playlist names");
    for (const std::string& name : names)
      if (_unsettled_names.count(name) == 0) lines.push_back(name);
    for (const auto& entry : memberships(d))
      if (_unsettled_names.count(entry.first) == 0)
        lines.push_back(entry.first + "|" + std::to_string(entry.second));
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The canonical dump of one device: one line per song, sorted.
  std::vector<std::string> dump(int d) {
    std::vector<std::string> lines;
    check_read(
        _devices[d]->db().select_strings(
            "SELECT s.song_title || '|' || COALESCE(s.song_year, '') || '|' || "
            "COALESCE(s.song_copyright, '') || '|' || COALESCE(s.song_content_hash, '') || '|' || "
            "COALESCE(s.song_server_id, '') || '|' || COALESCE(ar.artist_name, '') || '|' || "
            "COALESCE(al.album_name, '') FROM songs s JOIN const_songs c USING (song_id) LEFT JOIN "
            "artists ar ON s.song_artist_id = ar.artist_id LEFT JOIN albums al ON s.song_album_id "
            "= "
            "al.album_id",
            lines),
        "the songs");
    // Two devices that imported the same song each keep their spelling of
    // it: the dump folds the one letter the harness spells two ways.
    for (std::string& line : lines) {
      for (std::size_t at = line.find("\xc3\x84"); at != std::string::npos;
           at = line.find("\xc3\x84", at))
        line.replace(at, 2, "\xc3\xa4");
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

 private:
  sync_device& dev(int d) { return *_devices[d]; }

  static std::string title_of(int identity, int device) {
    // Two spellings that the library's NOCASE folds together.
    return std::string(device % 2 == 0 ? "\xc3\x84" : "\xc3\xa4") + "rger " +
           std::to_string(identity);
  }
  // The identity of a song of `d`, from its first-inserted title.
  static int identity_of(const std::string& const_title) {
    const std::size_t space = const_title.rfind(' ');
    return space == std::string::npos ? -1 : std::atoi(const_title.c_str() + space + 1);
  }
  std::set<int> identities_on(int d) {
    std::vector<std::string> titles;
    check_read(dev(d).db().select_strings("SELECT song_title FROM const_songs", titles),
               "the song titles");
    std::set<int> ids;
    for (const std::string& t : titles) ids.insert(identity_of(t));
    return ids;
  }
  // The id and identity of the `k`-th song of `d` (by id), or id 0.
  std::pair<std::int64_t, int> song_at(int d, int k) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    check_read(dev(d).db().select_id_string_pairs(
                   "SELECT song_id, (SELECT song_title FROM const_songs c WHERE c.song_id = "
                   "s.song_id) FROM songs s ORDER BY song_id",
                   rows),
               "the songs");
    if (rows.empty()) return {0, -1};
    const auto& row = rows[static_cast<std::size_t>(k) % rows.size()];
    return {row.first, identity_of(row.second)};
  }
  // The title song `id` of `d` holds now.
  std::string title_of_song(int d, std::int64_t id) {
    std::string title;
    check_read(
        dev(d).db().select_string({"SELECT song_title FROM songs WHERE song_id = ?", {id}}, title),
        "a song's title");
    return title;
  }
  // Every playlist entry of `d`: (playlist name, song identity).
  std::vector<std::pair<std::string, int>> memberships(int d, std::int64_t playlist = 0) {
    std::vector<std::pair<std::string, int>> out;
    orm::sqlite3stmt read(dev(d).db().db(),
                          "SELECT playlist_name, song_title FROM playlist_songs JOIN playlists ON "
                          "pls_playlist_id = playlist_id JOIN const_songs ON pls_song_id = song_id "
                          "WHERE ? IN (0, playlist_id)");
    read.bind_int64(1, playlist);
    std::string name, title;
    while (read.step() == SQLITE_ROW) {
      read.get_string(0, name);
      read.get_string(1, title);
      out.emplace_back(name, identity_of(title));
    }
    return out;
  }
  std::string playlist_name(int d, std::int64_t p) {
    std::string name;
    check_read(dev(d).db().select_string(
                   {"SELECT playlist_name FROM playlists WHERE playlist_id = ?", {p}}, name),
               "a playlist name");
    return name;
  }
  std::int64_t playlist_at(int d, int k) {
    std::vector<std::int64_t> ids;
    check_read(
        dev(d).db().select_int64s("SELECT playlist_id FROM playlists ORDER BY playlist_id", ids),
        "the playlists");
    return ids.empty() ? 0 : ids[static_cast<std::size_t>(k) % ids.size()];
  }

  void import(int d, int identity) {
    if (_deleted.count(identity) != 0 || identities_on(d).count(identity) != 0) return;
    dev(d).add_song(title_of(identity, d), "Artist " + std::to_string(identity % 5),
                    "Album " + std::to_string(identity % 4), 1000 + identity,
                    test_server_id(static_cast<std::uint32_t>(identity + 1),
                                   static_cast<std::uint32_t>(0x100 + identity % 3)));
    _imported.insert(identity);
    if (static_cast<std::size_t>(d) < _imported_on.size())
      _imported_on[static_cast<std::size_t>(d)].emplace_back(identity, ++_step);
    kept(identity);
  }
  // A change that keeps song `identity` alive against an earlier deletion.
  void kept(int identity) {
    std::int64_t& at = _kept_at[identity];
    at = std::max(at, test_clock::now());
  }
  // An edit of song `identity`'s field `field` to `value`, at the clock's
  // time: the latest edit of a song (alone in its second) must survive,
  // and so must the latest edit of each of its fields. One that left the
  // stored text as it was (`changed` false) changes no field; it still
  // keeps the song against an earlier deletion.
  void edited(int identity, int field, bool changed, const std::string& value) {
    kept(identity);
    if (!changed) return;
    const std::int64_t now = test_clock::now();
    for (edit_record* latest :
         {&_latest_edit[identity], &_latest_field_edit[std::make_pair(identity, field)]}) {
      // Not alone when another edit came in the same second.
      *latest = edit_record{now, field, value, now > latest->time};
    }
  }

  // A text without values (one statement or several), or one statement
  // with its values bound.
  void exec(int d, const orm::bound_sql& sql) {
    HV_ASSERT(orm::test_support::exec_sql(dev(d).db(), sql).ok());
  }

  void apply(const sync_op& op) {
    const int d = op.device;
    switch (op.what) {
      case sync_op::import_song:
        import(d, op.a % kIdentities);
        break;
      case sync_op::edit_song: {
        const auto song = song_at(d, op.a);
        if (song.first == 0) break;
        const int field = op.b % 3;
        const std::string before = field_of(d, song.second, field);
        switch (field) {
          case 0:
            exec(d, {"UPDATE songs SET song_year = ? WHERE song_id = ?",
                     {1950 + op.b % 70, song.first}});
            edited(song.second, 0, before != std::to_string(1950 + op.b % 70),
                   std::to_string(1950 + op.b % 70));
            break;
          case 1:
            exec(d, {"UPDATE songs SET song_copyright = ? WHERE song_id = ?",
                     {"c" + std::to_string(op.b), song.first}});
            edited(song.second, 1, before != "c" + std::to_string(op.b),
                   "c" + std::to_string(op.b));
            break;
          default: {
            // The title is rebuilt from this device's own spelling: a
            // device that took another device's spelling changes the title
            // though the suffix stays, and that is an edit too.
            const std::string title_before = title_of_song(d, song.first);
            exec(d, {"UPDATE songs SET song_title = (SELECT song_title FROM const_songs WHERE "
                     "song_id = ?1) || ?2 WHERE song_id = ?1",
                     {song.first, " v" + std::to_string(op.b % 4)}});
            edited(song.second, 2, title_of_song(d, song.first) != title_before,
                   " v" + std::to_string(op.b % 4));
          }
        }
        break;
      }
      case sync_op::delete_song: {
        const auto song = song_at(d, op.a);
        if (song.first == 0) break;
        {
          // As the library deletes: the song, then the playlists' counts.
          orm::transaction t(dev(d).db());
          exec(d, {"DELETE FROM songs WHERE song_id = ?", {song.first}});
          update_playlist_counts(dev(d).db(), 0);
        }
        _deleted.insert(song.second);
        std::int64_t& at = _deleted_at[song.second];
        at = std::max(at, test_clock::now());
        break;
      }
      case sync_op::create_playlist: {
        const std::string name = "List " + std::to_string(op.a % 5);
        exec(d, {"INSERT OR IGNORE INTO playlists (playlist_name) VALUES (?)", {name}});
        if (dev(d).db().changes() == 1) {
          note_naming(d, name);
          ++_namings[name];
          _created_names.insert(name);
          _named_at[name] = ++_step;
          std::int64_t& latest = _creation_time[name];
          latest = std::max(latest, test_clock::now());
        }
        break;
      }
      case sync_op::rename_playlist: {
        const std::int64_t p = playlist_at(d, op.a);
        if (p == 0) break;
        const std::string old_name = playlist_name(d, p);
        const std::string name = "List " + std::to_string(op.b % 7);
        exec(d,
             {"UPDATE OR IGNORE playlists SET playlist_name = ? WHERE playlist_id = ?", {name, p}});
        if (dev(d).db().changes() == 1 && old_name != name) {
          note_naming(d, name);
          ++_namings[name];
          _left_for[old_name].insert(name);
          _unsettled_names.insert(old_name);
          _unsettled_names.insert(name);
          _renamed_into.insert(name);
          _renamed.insert(old_name);
          _renamed.insert(name);
        }
        break;
      }
      case sync_op::fill_playlist: {
        const std::int64_t p = playlist_at(d, op.a);
        const auto song = song_at(d, op.b);
        if (p == 0 || song.first == 0) break;
        orm::transaction t(dev(d).db());
        std::int64_t size = 0;
        check_read(
            dev(d).db().select_first_int64(
                {"SELECT COUNT(*) FROM playlist_songs WHERE pls_playlist_id = ?", {p}}, size),
            "a playlist's size");
        insert_playlist_songs(dev(d).db(), p, {song.first}, static_cast<std::uint32_t>(size));
        const std::pair<std::string, int> entry(playlist_name(d, p), song.second);
        _filled.insert(entry);
        _filled_at[entry] = ++_step;
        // A change of the playlist: a deletion elsewhere before it loses.
        _named_at[entry.first] = _step;
        break;
      }
      case sync_op::empty_playlist: {
        const std::int64_t p = playlist_at(d, op.a);
        if (p == 0) break;
        const std::string name = playlist_name(d, p);
        _emptied_names.insert(name);
        for (const auto& entry : memberships(d, p)) _emptied_at[entry] = ++_step;
        orm::transaction t(dev(d).db());
        exec(d, {"DELETE FROM playlist_songs WHERE pls_playlist_id = ?", {p}});
        update_playlist_counts(dev(d).db(), p);
        break;
      }
      case sync_op::delete_playlist: {
        const std::int64_t p = playlist_at(d, op.a);
        if (p == 0) break;
        const std::string name = playlist_name(d, p);
        // Which playlist of the name the device knew: the time it was named.
        std::int64_t knew = 0;
        check_read(
            dev(d).db().select_first_int64(
                {"SELECT COALESCE(playlist_named_at, 0) FROM playlists WHERE playlist_id = ?", {p}},
                knew),
            "a playlist's naming time");
        // A naming time this device stamped was stamped when the harness
        // named it (before a measurement re-dates it, the device's wrong
        // time stands in the library).
        auto stamped = _naming_stamps.find(std::make_pair(d, p));
        if (stamped != _naming_stamps.end() && stamped->second.first == knew)
          knew = stamped->second.second;
        exec(d, {"DELETE FROM playlists WHERE playlist_id = ?", {p}});
        _unsettled_names.insert(name);
        _deleted_names[name] = ++_step;
        std::int64_t& latest = _deletion_knew[name];
        latest = std::max(latest, knew);
        break;
      }
      case sync_op::step_clock:
        test_clock::advance(op.a % 4);
        break;
      case sync_op::edit_fields: {
        const auto song = song_at(d, op.a);
        if (song.first == 0) break;
        const std::string year = std::to_string(1950 + op.b % 70);
        const std::string copyright = "m" + std::to_string(op.b);
        const std::string year_before = field_of(d, song.second, 0);
        const std::string copyright_before = field_of(d, song.second, 1);
        exec(d, {"UPDATE songs SET song_year = ?, song_copyright = ? WHERE song_id = ?",
                 {1950 + op.b % 70, copyright, song.first}});
        edited(song.second, 0, year_before != year, year);
        edited(song.second, 1, copyright_before != copyright, copyright);
        break;
      }
      case sync_op::start_unconfirmed_run:
        start_run(d, op.b);
        break;
      case sync_op::measure_time:
        measure(d);
        break;
      case sync_op::back_up_device:
        back_up(d);
        break;
      case sync_op::restore_device:
        restore(d);
        break;
      default:
        pull_op(op);
    }
  }

  // The errors of runs before a measurement, in seconds.
  static std::int64_t run_error(int b) {
    static const std::int64_t kErrors[] = {-7200, -3600, -600, -1, 0, 1, 600, 3600, 10800};
    return kErrors[static_cast<std::size_t>(b) % (sizeof kErrors / sizeof kErrors[0])];
  }
  // The boot-time clock's name for the device: its runs here are all of
  // one boot, whose clock carries a measurement back exactly.
  static std::string boot_of(int d) { return "boot-of-device-" + std::to_string(d); }

  // The program starts again on the device, without the service: its
  // time is off by an error of the run's own; what it stamps is recorded
  // as the run's.
  void start_run(int d, int b) {
    if (dev(d).clock() == nullptr) return;
    const std::int64_t skew = kDeviceSkews[d % 4];
    _second[static_cast<std::size_t>(d)].reset();
    dev(d).start_again((-skew + run_error(b)) * 1000);
    _second[static_cast<std::size_t>(d)] = dev(d).open_another();
    orm::device_clock* clock = dev(d).clock();
    orm::transaction t(dev(d).db());
    std::int64_t position = 0, id = 0;
    check_read(
        dev(d).db().select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", position),
        "the end of the change log");
    const orm::status opened = unconfirmed_runs::open(dev(d).db(), position, boot_of(d),
                                                      clock->steady_delta_ms(), nullptr, id);
    if (!opened) return fail("a run was not recorded: " + opened.to_string());
    _open_run[static_cast<std::size_t>(d)] = id;
  }

  // The device measures its time: the clock is right again, and what its
  // runs stamped is re-dated, each run by its own error.
  void measure(int d) {
    std::int64_t& run = _open_run[static_cast<std::size_t>(d)];
    if (run == 0) return;
    orm::device_clock* clock = dev(d).clock();
    const std::int64_t before = clock->steady_delta_ms();
    clock->set_offset_ms(-kDeviceSkews[d % 4] * 1000);
    unconfirmed_runs::measured_time m;
    m.boot = boot_of(d);
    m.delta_ms = clock->steady_delta_ms();
    m.now = clock->now_seconds();
    m.current = run;
    m.current_shift = (m.delta_ms - before) / 1000;
    orm::transaction t(dev(d).db());
    const orm::status done = unconfirmed_runs::redate(dev(d).db(), m);
    if (!done) return fail("the runs were not re-dated: " + done.to_string());
    run = 0;
    check_library(d);
  }

  // The naming time device `d` just stamped for its playlist `name`, with
  // the clock's time it was named at.
  void note_naming(int d, const std::string& name) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    check_read(dev(d).db().select_id_string_pairs(
                   {"SELECT playlist_id, COALESCE(playlist_named_at, 0) FROM playlists WHERE "
                    "playlist_name = ?",
                    {name}},
                   rows),
               "a playlist's naming time");
    for (const auto& row : rows)
      _naming_stamps[std::make_pair(d, row.first)] =
          std::make_pair(std::atoll(row.second.c_str()), test_clock::now());
  }

  std::string backup_path(int d) { return _folder + "/backup-" + std::to_string(d) + ".db"; }

  void back_up(int d) {
    boost::system::error_code ignored;
    boost::filesystem::remove(backup_path(d), ignored);
    dev(d).save_copy(backup_path(d));
    _backups[static_cast<std::size_t>(d)] = ++_step;
  }

  // The device's library replaced by its last backup: the other devices
  // have pulled from it first, so that what it loses is still held
  // elsewhere; the songs imported on it since the backup are found again
  // in its music folder (as its next scan does), unless deleted meanwhile.
  void restore(int d) {
    const int since = _backups[static_cast<std::size_t>(d)];
    if (since == 0) return;
    for (std::size_t x = 0; x < _devices.size() && _failure.empty(); ++x)
      if (static_cast<int>(x) != d)
        pull_op(sync_op{sync_op::pull_plain, static_cast<int>(x), d, 0, 0});
    if (!_failure.empty()) return;
    _second[static_cast<std::size_t>(d)].reset();
    dev(d).restore_copy(backup_path(d));
    HV_ASSERT(dev(d).db().exec("PRAGMA synchronous = OFF").ok());
    _second[static_cast<std::size_t>(d)] = dev(d).open_another();
    const auto imports = _imported_on[static_cast<std::size_t>(d)];
    for (const auto& imported : imports)
      if (imported.second > since) import(d, imported.first);
    check_library(d);
  }

  void pull_op(const sync_op& op) {
    const int x = op.device, y = op.other;
    // A device whose time is unconfirmed gives nothing to peers and takes
    // nothing from them.
    if (_open_run[static_cast<std::size_t>(x)] != 0 || _open_run[static_cast<std::size_t>(y)] != 0)
      return;
    // What the presence of the peer must say: its local songs' ids.
    presence_map peer_local;
    {
      std::vector<std::string> ids;
      check_read(dev(y).db().select_strings(
                     "SELECT song_server_id FROM songs WHERE song_sp_id IS NULL", ids),
                 "the local songs");
      for (const std::string& id : ids) add_to_presence(peer_local, id);
    }
    diff_step_hook during_diff;
    if (op.what == sync_op::pull_edit_during_diff) {
      during_diff = [this, y, op](int step) {
        if (step != 1) return;
        const auto song = song_at(y, op.b);
        if (song.first != 0) {
          const std::string before = field_of(y, song.second, 0);
          HV_ASSERT(_second[y]
                        ->run({"UPDATE songs SET song_year = ? WHERE song_id = ?",
                               {2000 + op.b % 20, song.first}})
                        .ok());
          edited(song.second, 0, before != std::to_string(2000 + op.b % 20),
                 std::to_string(2000 + op.b % 20));
        }
      };
    }
    if (op.what == sync_op::pull_refused_statement) {
      // A trigger's text takes no parameters: the refused parity is one of
      // two constant texts.
      const std::string parity = op.b % 2 == 0 ? " = 0" : " = 1";
      exec(x,
           "CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON songs WHEN "
           "new.song_content_hash % 2" +
               parity + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
      exec(x,
           "CREATE TEMP TRIGGER refuse_update BEFORE UPDATE ON songs WHEN "
           "new.song_content_hash % 2" +
               parity + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    pull_result result = pull(dev(x), dev(y), _folder, db_merger::playlist_phase(), file_hook(),
                              during_diff, op.what == sync_op::pull_merge_twice);
    if (op.what == sync_op::pull_refused_statement) {
      exec(x, "DROP TRIGGER temp.refuse_insert");
      exec(x, "DROP TRIGGER temp.refuse_update");
    }
    // The peer's log is another history than the one merged: as the
    // program does, the device asks for the whole library at once.
    if (result.ran && result.summary.history_changed) {
      check_library(x);
      if (!_failure.empty()) return;
      result = pull(dev(x), dev(y), _folder);
    }
    if (result.diff < 0) return fail("the diff failed: " + std::to_string(result.diff));
    if (!result.merged) return;
    if (!result.ran) return fail("the merge did not run");
    check_library(x);
    if (!_failure.empty()) return;
    if (op.what == sync_op::pull_merge_twice && result.complete) {
      const merge_summary& s = result.second;
      if (s.songs_added + s.songs_updated + s.songs_deleted + s.playlists_changed +
              s.failed_statements !=
          0)
        return fail("merging the same file again changed the library (added " +
                    std::to_string(s.songs_added) + ", updated " + std::to_string(s.songs_updated) +
                    ", deleted " + std::to_string(s.songs_deleted) + ", playlists " +
                    std::to_string(s.playlists_changed) + ", failed " +
                    std::to_string(s.failed_statements) + ")");
    }
    if (result.complete && !peer_local.empty()) check_presence(x, y, peer_local);
  }

  void check_presence(int x, int y, const presence_map& peer_local) {
    std::set<std::int64_t> expected;
    std::vector<std::pair<std::int64_t, std::string>> rows;
    check_read(
        dev(x).db().select_id_string_pairs("SELECT song_id, song_server_id FROM songs", rows),
        "the songs' server ids");
    for (const auto& row : rows) {
      const presence_id id = split_server_id(row.second);
      auto group = peer_local.find(id.key);
      if (group != peer_local.end() && group->second.count(id.member) != 0)
        expected.insert(row.first);
    }
    std::vector<std::int64_t> stored;
    check_read(dev(x).db().select_int64s({"SELECT sps_song_id FROM sp_songs WHERE sps_sp_id = ?",
                                          {dev(x).sync_point_of(dev(y))}},
                                         stored),
               "the peer's presence");
    if (std::set<std::int64_t>(stored.begin(), stored.end()) != expected)
      fail("the presence of device " + std::to_string(y) + " on " + std::to_string(x) +
           " is wrong");
  }

  void check_library(int d) {
    const std::string problem = library_inconsistency(dev(d).db());
    if (!problem.empty()) fail(problem + " on device " + std::to_string(d));
  }

  // Every device pulls from every other once.
  bool round() {
    for (std::size_t x = 0; x < _devices.size() && _failure.empty(); ++x)
      for (std::size_t y = 0; y < _devices.size() && _failure.empty(); ++y)
        if (x != y)
          pull_op(sync_op{sync_op::pull_plain, static_cast<int>(x), static_cast<int>(y), 0, 0});
    return _failure.empty();
  }

  // Whether song `identity` must be everywhere at the end: imported, and
  // never deleted or changed later than its latest deletion (a change in
  // the deletion's second loses).
  bool survives(int identity) {
    auto deleted = _deleted_at.find(identity);
    return deleted == _deleted_at.end() || _kept_at[identity] > deleted->second;
  }

  // The value of field `field` (0 year, 1 copyright, 2 title suffix) of
  // song `identity` on `d`.
  std::string field_of(int d, int identity, int field) {
    std::vector<std::pair<std::string, std::string>> rows;
    orm::sqlite3stmt read(dev(d).db().db(),
                          "SELECT c.song_title, COALESCE(s.song_year, '') || '|' || "
                          "COALESCE(s.song_copyright, '') || '|' || s.song_title FROM songs s "
                          "JOIN const_songs c USING (song_id)");
    std::string title, values;
    while (read.step() == SQLITE_ROW) {
      read.get_string(0, title);
      if (identity_of(title) != identity) continue;
      read.get_string(1, values);
      const std::size_t first = values.find('|');
      const std::size_t second = values.find('|', first + 1);
      if (field == 0) return values.substr(0, first);
      if (field == 1) return values.substr(first + 1, second - first - 1);
      const std::string current = values.substr(second + 1);
      const std::size_t v = current.rfind(" v");
      return v == std::string::npos ? "" : current.substr(v);
    }
    return "(missing)";
  }

  void check_final() {
    for (std::size_t d = 0; d < _devices.size() && _failure.empty(); ++d) {
      const std::set<int> present = identities_on(static_cast<int>(d));
      for (int id : _imported)
        if (survives(id) && present.count(id) == 0)
          return fail("song " + std::to_string(id) + " is lost on device " + std::to_string(d));
      for (int id : _deleted)
        if (!survives(id) && present.count(id) != 0)
          return fail("deleted song " + std::to_string(id) + " came back on device " +
                      std::to_string(d));
      // The latest edit of a song, alone in its second, survives any
      // conflict with an edit on another device.
      for (const auto& latest : _latest_edit) {
        if (!latest.second.alone || !survives(latest.first)) continue;
        const std::string value = field_of(static_cast<int>(d), latest.first, latest.second.field);
        if (value != latest.second.value)
          return fail("the latest edit of song " + std::to_string(latest.first) + " (" +
                      latest.second.value + ") lost to " + value + " on device " +
                      std::to_string(d));
      }
      // So does the latest edit of each field, alone in its second for that
      // field, unless the song was deleted after it: edits of different
      // fields on different devices all stay.
      for (const auto& latest : _latest_field_edit) {
        const int identity = latest.first.first;
        if (!latest.second.alone || !survives(identity)) continue;
        auto deleted = _deleted_at.find(identity);
        if (deleted != _deleted_at.end() && deleted->second >= latest.second.time) continue;
        const std::string value = field_of(static_cast<int>(d), identity, latest.second.field);
        if (value != latest.second.value)
          return fail("the latest edit of field " + std::to_string(latest.second.field) +
                      " of song " + std::to_string(identity) + " (" + latest.second.value +
                      ") lost to " + value + " on device " + std::to_string(d));
      }
    }
    check_playlists();
    if (!_failure.empty()) return;
    for (auto dump_of : {&sync_scenario::dump, &sync_scenario::playlist_dump})
      if (!converged(dump_of)) return;
    std::vector<std::int64_t> logs;
    for (auto& device : _devices)
      logs.push_back(device->number("SELECT MAX(cl_id) FROM change_log"));
    for (int i = 0; i < 2; ++i)
      if (!round()) return;
    for (std::size_t d = 0; d < _devices.size(); ++d)
      if (_devices[d]->number("SELECT MAX(cl_id) FROM change_log") != logs[d]) {
        std::vector<std::string> rows;
        check_read(_devices[d]->db().select_strings(
                       {"SELECT cl_object_type || ',' || cl_operation || ',' || cl_rowid || ',' || "
                        "cl_rowid_related FROM change_log WHERE cl_id > ? LIMIT 3",
                        {logs[d]}},
                       rows),
                   "the changes after convergence");
        std::string detail;
        for (const std::string& r : rows) detail += " [" + r + "]";
        return fail("device " + std::to_string(d) + " still writes after convergence:" + detail);
      }
  }

  void check_playlists() {
    for (std::size_t d = 0; d < _devices.size() && _failure.empty(); ++d) {
      const std::string device = " on device " + std::to_string(d);
      std::vector<std::string> list;
      check_read(
          dev(static_cast<int>(d)).db().select_strings("SELECT playlist_name FROM playlists", list),
          "the playlist names");
      const std::set<std::string> names(list.begin(), list.end());
      const auto entries = memberships(static_cast<int>(d));
      const std::set<std::pair<std::string, int>> held(entries.begin(), entries.end());
      for (const std::string& name : _created_names)
        if (_unsettled_names.count(name) == 0 && names.count(name) == 0)
          return fail("playlist " + name + " is lost" + device);
      for (const auto& entry : _filled)
        if (_unsettled_names.count(entry.first) == 0 && _emptied_names.count(entry.first) == 0 &&
            _deleted.count(entry.second) == 0 && held.count(entry) == 0)
          return fail("song " + std::to_string(entry.second) + " of playlist " + entry.first +
                      " is lost" + device);
      // A deletion after the name's last creation or filling that knew the
      // latest playlist of the name.
      for (const auto& deleted : _deleted_names)
        if (_renamed_into.count(deleted.first) == 0 && !left_for_a_taken_name(deleted.first) &&
            deleted.second > _named_at[deleted.first] &&
            _deletion_knew[deleted.first] >= _creation_time[deleted.first] &&
            names.count(deleted.first) != 0)
          return fail("deleted playlist " + deleted.first + " came back" + device);
      // A playlist named later than every deletion of its name knew is no
      // playlist those deletions saw: it stays.
      for (const auto& created : _creation_time) {
        if (_renamed.count(created.first) != 0) continue;
        auto knew = _deletion_knew.find(created.first);
        if (knew != _deletion_knew.end() && knew->second >= created.second) continue;
        if (names.count(created.first) == 0)
          return fail("playlist " + created.first + " is lost though no deletion saw it" + device);
      }
      for (const auto& emptied : _emptied_at)
        if (_unsettled_names.count(emptied.first.first) == 0 &&
            emptied.second > _filled_at[emptied.first] && held.count(emptied.first) != 0)
          return fail("song " + std::to_string(emptied.first.second) + " emptied out of " +
                      emptied.first.first + " came back" + device);
    }
  }

  // Whether a rename left the name `name` for a name that another
  // playlist was given too (created under it, or renamed to it): where the
  // two met, the renamed playlist's songs went into the other one and the
  // renamed playlist kept `name` (a rename onto a taken name renames
  // nothing), so a deletion of a later playlist of that name does not
  // remove it.
  bool left_for_a_taken_name(const std::string& name) {
    auto left = _left_for.find(name);
    if (left == _left_for.end()) return false;
    for (const std::string& taken : left->second)
      if (_namings[taken] > 1) return true;
    return false;
  }

  // Whether every device's dump equals device 0's; else the failure says
  // where they differ.
  bool converged(std::vector<std::string> (sync_scenario::*dump_of)(int)) {
    const std::vector<std::string> first = (this->*dump_of)(0);
    for (std::size_t d = 1; d < _devices.size(); ++d) {
      const std::vector<std::string> other = (this->*dump_of)(static_cast<int>(d));
      if (other == first) continue;
      std::set<std::string> only_first(first.begin(), first.end());
      std::set<std::string> only_other(other.begin(), other.end());
      for (const std::string& line : first) only_other.erase(line);
      for (const std::string& line : other) only_first.erase(line);
      fail("device " + std::to_string(d) + " did not converge with device 0: only on 0: " +
           (only_first.empty() ? "-" : *only_first.begin()) + "; only on " + std::to_string(d) +
           ": " + (only_other.empty() ? "-" : *only_other.begin()) + " (" +
           std::to_string(first.size()) + " and " + std::to_string(other.size()) + " lines)");
      return false;
    }
    return true;
  }

  void fail(const std::string& what) {
    if (_failure.empty()) _failure = what;
  }
  // A read that failed fails the scenario.
  void check_read(const orm::query_result& read, const char* what) {
    if (read.failed()) fail(std::string(what) + " not read: " + read.status().to_string());
  }

  struct edit_record {
    std::int64_t time = 0;
    int field = 0;
    std::string value;
    bool alone = false;
  };

  std::string _folder;
  bool _opening_round = true;
  scenario_options _options;
  // By device: the step of its last backup (0: none); the songs imported
  // on it, with their steps.
  std::vector<int> _backups;
  // By device: its open run before a measurement (0: its time is
  // confirmed).
  std::vector<std::int64_t> _open_run;
  std::vector<std::vector<std::pair<int, int>>> _imported_on;
  // Playlists, by name: the latest creation's time; the latest naming time
  // a user's deletion knew; the names a rename touched.
  std::map<std::string, std::int64_t> _creation_time;
  std::map<std::string, std::int64_t> _deletion_knew;
  // By device and playlist id: the naming time the device stamped and the
  // clock's time it stands for.
  std::map<std::pair<int, std::int64_t>, std::pair<std::int64_t, std::int64_t>> _naming_stamps;
  std::set<std::string> _renamed;
  // Songs, by identity: the clock time of the latest deletion, of the
  // latest import or edit, and the latest edit.
  std::map<int, std::int64_t> _deleted_at;
  std::map<int, std::int64_t> _kept_at;
  std::map<int, edit_record> _latest_edit;
  std::map<std::pair<int, int>, edit_record> _latest_field_edit;  // by (identity, field)
  std::vector<std::unique_ptr<sync_device>> _devices;
  std::vector<std::unique_ptr<device_connection>> _second;
  std::set<int> _imported;
  std::set<int> _deleted;
  // Playlists, by name: the names created; the names renamed from or to,
  // or deleted; the names renamed to; the names of emptied playlists; the
  // entries put in; the step of each name's last creation, of its last
  // deletion, of each entry's last filling and emptying. A name renamed to
  // may name another playlist than the one deleted under it, so only a
  // name never renamed to must stay deleted.
  std::set<std::string> _created_names;
  // By name: how often a playlist was given it (created or renamed to it);
  // the names renames left it for.
  std::map<std::string, int> _namings;
  std::map<std::string, std::set<std::string>> _left_for;
  std::set<std::string> _unsettled_names;
  std::set<std::string> _renamed_into;
  std::set<std::string> _emptied_names;
  std::set<std::pair<std::string, int>> _filled;
  int _step = 0;
  std::map<std::string, int> _named_at;
  std::map<std::string, int> _deleted_names;
  std::map<std::pair<std::string, int>, int> _filled_at;
  std::map<std::pair<std::string, int>, int> _emptied_at;
  std::string _failure;
};

// A new folder for scenarios, removed with its contents at the end of its
// scope: in memory (/dev/shm) where there is one, since a scenario writes
// hundreds of small database files.
class scratch_folder {
 public:
  scratch_folder() {
    boost::system::error_code error;
    const boost::filesystem::path shm("/dev/shm");
    const boost::filesystem::path base = boost::filesystem::is_directory(shm, error)
                                             ? shm
                                             : boost::filesystem::temp_directory_path();
    _path = base / boost::filesystem::unique_path("harmovanta-sync-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(_path);
  }
  ~scratch_folder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(_path, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  std::string path() const { return _path.string(); }

 private:
  boost::filesystem::path _path;
};

// Runs one scenario in a new folder under `root`; the failure or empty.
inline std::string run_scenario(const std::string& root, int devices,
                                const std::vector<sync_op>& ops,
                                const scenario_options& options = true) {
  static int counter = 0;
  const boost::filesystem::path folder =
      boost::filesystem::path(root) / ("scenario-" + std::to_string(++counter));
  boost::filesystem::create_directories(folder);
  std::string failure;
  {
    sync_scenario scenario(folder.string(), devices, options);
    failure = scenario.run(ops);
  }
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return failure;
}

// Removes operations while the scenario still fails: chunks of halving
// size, then single operations.
inline std::vector<sync_op> shrink(const std::string& root, int devices, std::vector<sync_op> ops,
                                   const scenario_options& options = true) {
  for (std::size_t chunk = ops.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t start = 0; start + chunk <= ops.size();) {
      std::vector<sync_op> shorter(ops.begin(), ops.begin() + static_cast<long>(start));
      shorter.insert(shorter.end(), ops.begin() + static_cast<long>(start + chunk), ops.end());
      if (!run_scenario(root, devices, shorter, options).empty()) {
        ops = shorter;
      } else {
        start += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return ops;
}

// Runs the seeds; every failure is shrunk and described in the answer
// (empty when all held).
inline std::string check_seeds(const std::string& root, std::uint64_t first, std::uint64_t count,
                               int devices, int ops_per_seed,
                               const scenario_options& options = true) {
  std::ostringstream report;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::vector<sync_op> ops = generate_ops(
        seed, devices, ops_per_seed, options.clocks_and_restores, options.unconfirmed_runs);
    const std::string failure = run_scenario(root, devices, ops, options);
    if (failure.empty()) continue;
    const std::vector<sync_op> small = shrink(root, devices, ops, options);
    report << "seed " << seed << " (" << devices << " devices, " << ops_per_seed << " operations"
           << (options.opening_round ? "" : ", no opening round")
           << (options.clocks_and_restores ? ", clocks an hour off, restores" : "")
           << (options.unconfirmed_runs ? ", runs before measurements" : "") << "): " << failure
           << "\n  shrunk to " << small.size()
           << " operations: " << run_scenario(root, devices, small, options) << "\n";
    for (const sync_op& op : small) report << "    " << op.describe() << "\n";
  }
  return report.str();
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_HARNESS_H_
