// Test helper: one simulated device, a library of its own in a file of a
// test folder with its own store id, the project's functions and NOCASE
// on its connection, and a few writers that act as the importer and the
// playlist editor would. For tests and benchmarks only.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_DEVICE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_DEVICE_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "dbschema/db_schema.h"
#include "dbschema/library_history.h"
#include "orm/dbo.h"
#include "orm/device_clock.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "synchronization/db_diff.h"
#include "synchronization/db_merger.h"
#include "synchronization/received_database.h"
#include "synchronization/tests/test_clock.h"
#include "utils/assertion.h"

namespace core2 {
namespace testing {

using device_connection = orm::proxied_dbo<orm::sqlite_copy_proxy>;

// Opens (creating when missing) a library connection with the project's
// SQL vocabulary.
inline std::unique_ptr<device_connection> open_library(const std::string& path) {
  auto db = std::make_unique<device_connection>(0, path, false, 60000, true);
  HV_ASSERT(db_schema::register_functions(*db).ok());
  return db;
}

// A web-service id of 32 characters whose presence member is `member` and
// whose group key is `key`.
inline std::string test_server_id(std::uint32_t member, std::uint32_t key) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000%08x000000000000%04x", member, key);
  return text;
}

struct song_spec {
  std::string title;
  std::string artist;
  std::string album;
  std::int32_t hash = 0;
  std::string server_id;
  std::string genre;  // a genre-set text, or none
  std::string file;   // the file's name; "/music/<title>.mp3" when empty
};

// A device's own clock (orm/device_clock.h) over the test's, which the
// device's system clock reads `skew` seconds off; the device has measured
// the service's time, so that the clock it stamps with is the test's.
struct device_clock_spec {
  std::int64_t skew = 0;
};

class sync_device {
 public:
  // With a clock spec, the device's connections stamp with a clock of its
  // own; else with the default VFS's (the test's clock, when installed).
  sync_device(const std::string& path, const std::string& store_id,
              const device_clock_spec* clock = nullptr)
      : _path(path), _store_id(store_id) {
    if (clock != nullptr) {
      static int made = 0;
      _clock = std::make_unique<orm::device_clock>("harmovanta-device-" + std::to_string(++made),
                                                   test_clock::skewed(clock->skew).c_str());
      // As measured at the device's login: the service keeps the test's time.
      _clock->set_offset_ms(-clock->skew * 1000);
      _skew = clock->skew;
    }
    _db = open_another();
    db_schema::create(*_db, store_id, db_schema::library_store_type);
    HV_ASSERT(begin_history_epoch(*_db).ok());  // as the program's start does
  }

  // Another connection to the library, with the device's clock.
  std::unique_ptr<device_connection> open_another() {
    if (!_clock) return open_library(_path);
    sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
    HV_ASSERT(_clock->make_default());
    std::unique_ptr<device_connection> db = open_library(_path);
    sqlite3_vfs_register(previous, 1);
    return db;
  }

  // Copies the library, as it is now, to `path` (a backup).
  void save_copy(const std::string& path) {
    auto copy = open_library(path);
    sqlite3_backup* backup =
        sqlite3_backup_init(copy->db().handle(), "main", _db->db().handle(), "main");
    HV_ASSERT(backup != nullptr);
    while (sqlite3_backup_step(backup, -1) == SQLITE_OK) {
    }
    HV_ASSERT(sqlite3_backup_finish(backup) == SQLITE_OK);
  }
  // Replaces the library by the copy at `path` (a restore from a backup):
  // the connection is closed, the file and its side files replaced, and the
  // connection opened again, as by the program's next start (which begins
  // a history epoch). Other connections to it must be closed.
  void restore_copy(const std::string& path) {
    _db.reset();
    boost::system::error_code ignored;
    for (const char* side : {"", "-wal", "-shm"}) boost::filesystem::remove(_path + side, ignored);
    boost::filesystem::copy_file(path, _path);
    _db = open_another();
    HV_ASSERT(begin_history_epoch(*_db).ok());
  }

  // The program starts again on the library (a new process: a clock of
  // its own that has seen no peer's time yet, its time the system clock
  // moved by `offset_ms`, unmeasured; a new history epoch). Other
  // connections to it must be closed. Only for a device with a clock.
  void start_again(std::int64_t offset_ms) {
    HV_ASSERT(_clock != nullptr);
    const std::string base = test_clock::skewed(_skew);
    _db.reset();
    static int started = 0;
    _clock = std::make_unique<orm::device_clock>(
        "harmovanta-device-again-" + std::to_string(++started), base.c_str());
    _clock->restore_offset_ms(offset_ms);
    _db = open_another();
    HV_ASSERT(begin_history_epoch(*_db).ok());
  }

  orm::dbo& db() { return *_db; }
  orm::device_clock* clock() { return _clock.get(); }
  const std::string& path() const { return _path; }
  const std::string& store_id() const { return _store_id; }

  // Inserts a local song (a remote one with `sp_id`) as the importer does:
  // never with a NULL title. Answers the new song id.
  std::int64_t add_song(const std::string& title, const std::string& artist_name,
                        const std::string& album_name, std::int32_t hash,
                        const std::string& server_id = "", const std::string& genre = "",
                        std::int64_t sp_id = 0) {
    return add_song(song_spec{title, artist_name, album_name, hash, server_id, genre}, sp_id);
  }
  std::int64_t add_song(const song_spec& s, std::int64_t sp_id = 0) {
    orm::transaction t(*_db);
    std::int64_t artist = artist_id(s.artist);
    std::int64_t album = album_id(s.album, s.artist);
    std::int64_t genset = genset_id(s.genre);
    orm::sqlite3stmt insert(
        _db->db(),
        "INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
        "song_artist_id, song_album_id, song_genset_id, song_sp_id, song_tag_state, song_track, "
        "song_disc_number, song_year, song_duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, -1, -1, "
        "-1, 1000)");
    insert.bind_string(1, s.server_id);
    insert.bind_string(2, s.file.empty() ? "/music/" + s.title + ".mp3" : s.file);
    insert.bind_int(3, s.hash);
    insert.bind_string(4, s.title);
    bind_id(insert, 5, artist);
    bind_id(insert, 6, album);
    bind_id(insert, 7, genset);
    bind_id(insert, 8, sp_id);
    HV_ASSERT(insert.step() == SQLITE_DONE);
    return _db->last_insert_rowid();
  }

  // The sync point this device keeps for `peer`, 0 when none.
  std::int64_t sync_point_of(const sync_device& peer) {
    std::int64_t id = 0;
    orm::sqlite3stmt stmt(_db->db(), "SELECT sp_id FROM sync_points WHERE sp_name = ?");
    stmt.bind_string(1, peer.store_id());
    if (stmt.step() == SQLITE_ROW) id = stmt.column_int64(0);
    return id;
  }
  std::int64_t remote_position_of(const sync_device& peer) {
    std::int64_t n = 0;
    orm::sqlite3stmt stmt(_db->db(),
                          "SELECT COALESCE(sp_last_sync_remote, 0) FROM sync_points WHERE "
                          "sp_name = ?");
    stmt.bind_string(1, peer.store_id());
    if (stmt.step() == SQLITE_ROW) n = stmt.column_int64(0);
    return n;
  }

  std::int64_t number(const orm::bound_sql& sql) {
    std::int64_t value = -999;
    orm::ignore(_db->select_first_int64(sql, value), "-999 tells no row or a failure");
    return value;
  }

 private:
  static void bind_id(orm::sqlite3stmt& stmt, int i, std::int64_t id) {
    if (id > 0) {
      stmt.bind_int64(i, id);
    } else {
      stmt.bind_null(i);
    }
  }
  std::int64_t find_or_insert(const char* find, const char* insert, const std::string& a,
                              const std::string& b) {
    {
      orm::sqlite3stmt stmt(_db->db(), find);
      stmt.bind_string(1, a);
      if (stmt.handle() && sqlite3_bind_parameter_count(stmt.handle()) > 1) stmt.bind_string(2, b);
      if (stmt.step() == SQLITE_ROW) return stmt.column_int64(0);
    }
    orm::sqlite3stmt stmt(_db->db(), insert);
    stmt.bind_string(1, a);
    if (sqlite3_bind_parameter_count(stmt.handle()) > 1) stmt.bind_string(2, b);
    HV_ASSERT(stmt.step() == SQLITE_DONE);
    return _db->last_insert_rowid();
  }
  std::int64_t artist_id(const std::string& name) {
    if (name.empty()) return 0;
    return find_or_insert("SELECT artist_id FROM artists WHERE artist_name = ?",
                          "INSERT INTO artists (artist_name) VALUES (?)", name, "");
  }
  std::int64_t album_id(const std::string& name, const std::string& artist) {
    if (name.empty()) return 0;
    return find_or_insert(
        "SELECT album_id FROM albums WHERE album_name = ? AND album_artist_name = ?",
        "INSERT INTO albums (album_name, album_artist_name) VALUES (?, ?)", name, artist);
  }
  std::int64_t genset_id(const std::string& text) {
    if (text.empty()) return 0;
    return find_or_insert("SELECT genset_id FROM genre_sets WHERE genset_text = ?",
                          "INSERT INTO genre_sets (genset_text) VALUES (?)", text, "");
  }

  std::string _path;
  std::string _store_id;
  std::unique_ptr<orm::device_clock> _clock;  // outlives the connection
  std::int64_t _skew = 0;
  std::unique_ptr<device_connection> _db;
};

// Fills `device` with `count` local songs with web-service ids, one tenth
// as many artists and one fifth as many albums, in one transaction: the
// large libraries of the benchmarks and the kill test.
inline void fill_library(sync_device& device, int count) {
  orm::dbo& db = device.db();
  orm::transaction t(db);
  orm::sqlite3stmt artist(db.db(), "INSERT INTO artists (artist_name) VALUES (?)");
  for (int i = 0; i < count / 10; ++i) {
    orm::statement_reset after_use(artist);
    artist.bind_string(1, "Artist " + std::to_string(i));
    HV_ASSERT(artist.step() == SQLITE_DONE);
  }
  orm::sqlite3stmt album(db.db(),
                         "INSERT INTO albums (album_name, album_artist_name) VALUES (?, ?)");
  for (int i = 0; i < count / 5; ++i) {
    orm::statement_reset after_use(album);
    album.bind_string(1, "Album " + std::to_string(i));
    album.bind_string(2, "Artist " + std::to_string(i / 2));
    HV_ASSERT(album.step() == SQLITE_DONE);
  }
  orm::sqlite3stmt song(
      db.db(),
      "INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
      "song_artist_id, song_album_id, song_tag_state, song_track, song_disc_number, song_year, "
      "song_duration) VALUES (?, ?, ?, ?, ?, ?, 1, ?, 1, 2000, 180000)");
  for (int i = 0; i < count; ++i) {
    orm::statement_reset after_use(song);
    song.bind_string(1, test_server_id(static_cast<std::uint32_t>(i + 1),
                                       static_cast<std::uint32_t>(0x100 + i % 500)));
    song.bind_string(2, "/music/" + std::to_string(i) + ".mp3");
    song.bind_int(3, 100000 + i);
    song.bind_string(4, "Title " + std::to_string(i));
    song.bind_int64(5, 1 + (i / 10) % std::max(1, count / 10));
    song.bind_int64(6, 1 + (i / 5) % std::max(1, count / 5));
    song.bind_int(7, i % 12);
    HV_ASSERT(song.step() == SQLITE_DONE);
  }
}

// What one pull did.
struct pull_result {
  int diff = 0;         // db_diff's answer
  bool merged = false;  // the merge ran (the peer had something to send)
  bool ran = false;     // db_merger::run's answer
  bool complete = false;
  merge_summary summary;
  merge_summary second;  // of the same file merged again, when asked
  std::vector<std::string> deleted_files;
};

// Called with the diff file after it is written and before it is merged.
using file_hook = std::function<void(const std::string& path)>;

// `self` pulls from `peer` as the peer-to-peer path does: the peer writes
// the diff for the position `self` keeps for it into a file of `folder`,
// and `self` merges that file and cleans duplicates.
inline pull_result pull(sync_device& self, sync_device& peer, const std::string& folder,
                        const db_merger::playlist_phase& playlists = db_merger::playlist_phase(),
                        const file_hook& hook = file_hook(),
                        const diff_step_hook& during_diff = diff_step_hook(),
                        bool merge_twice = false) {
  pull_result result;
  const std::string path = folder + "/" + peer.store_id() + "_to_" + self.store_id() + ".send";
  boost::system::error_code ignored;
  boost::filesystem::remove(path, ignored);
  result.diff = db_diff(peer.db(), path, self.remote_position_of(peer), false, during_diff);
  if (result.diff > 0) {
    if (hook) hook(path);
    received_database src(path, false);
    db_merger merger(src, self.db(), std::nullopt, false);
    if (playlists) merger.set_playlist_phase(playlists);
    result.merged = true;
    result.ran = merger.run();
    result.complete = merger.complete();
    result.summary = merger.summary();
    result.deleted_files = merger.deleted_files();
    if (merge_twice && result.complete) {
      db_merger again(src, self.db(), std::nullopt, false);
      if (playlists) again.set_playlist_phase(playlists);
      again.run();
      result.second = again.summary();
    }
  }
  boost::filesystem::remove(path, ignored);
  if (result.ran) clean_duplicates_from_sync(self.db());
  return result;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_SYNC_DEVICE_H_
