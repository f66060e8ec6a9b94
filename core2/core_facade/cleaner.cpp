#include "core_facade/cleaner.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/mount_table.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "dbschema/song.h"
#include "json_rpc/reassign_command.h"
#include "music_library/collections_manager.h"
#include "music_library/playlists.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/remove_songs_request.h"
#include "utils/assertion.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// Whether `path` names a file inside the folder `folder` (both absolute,
// compared by their text; a path that climbs with ".." is never inside).
bool is_inside(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  const bool folder_ends_with_slash = folder.back() == '/';
  if (!folder_ends_with_slash && path[folder.size()] != '/') return false;
  return path.find("/../") == std::string::npos && path.compare(path.size() - 3, 3, "/..") != 0;
}

// Ends `t`: a commit when `ok`, otherwise a rollback for `reason`. The
// commit's status, or `reason`.
orm::status end_transaction(orm::transaction& t, bool ok, const orm::status& reason) {
  if (ok) return t.commit();
  t.rollback(reason);
  return reason;
}

}  // namespace

has_to_be_cleaned::~has_to_be_cleaned() {
  // Still in a chain, it would be called by the next clean-up.
  HV_ASSERT(!_linked.load() && "a cleaner handler is removed before it is destroyed");
}

bool has_to_be_cleaned::check(const std::string& utf8_name) {
  for (has_to_be_cleaned* h = this; h != nullptr; h = h->_next)
    if (h->must_clean(utf8_name)) return true;
  return false;
}

cleaner& cleaner::instance() {
  static cleaner the_cleaner;
  return the_cleaner;
}

cleaner::cleaner() = default;

cleaner::~cleaner() {
  stop();
  // The handlers that outlive the cleaner (a program's static one) are
  // free to go.
  mutex_guard guard(_lock);
  for (has_to_be_cleaned* h = _handlers; h != nullptr; h = h->_next) h->_linked = false;
  _handlers = nullptr;
}

void cleaner::start_cleaner(int db_id) { start(db_id); }

void cleaner::note_present_songs(int db_id, std::vector<std::int64_t> song_ids) {
  note_present(db_id, std::move(song_ids));
}

void cleaner::add_handler(has_to_be_cleaned* p) {
  HV_ASSERT(NULL != p);
  mutex_guard guard(_lock);
  // Linked twice, the chain would loop.
  HV_ASSERT(!p->_linked.load());
  p->_next = _handlers;
  p->_linked = true;
  _handlers = p;
}

void cleaner::remove_handler(has_to_be_cleaned* p) {
  HV_ASSERT(NULL != p);
  mutex_guard guard(_lock);
  // From a handler, the wait below would never end.
  HV_ASSERT(std::this_thread::get_id() != _worker.get_id());
  if (!_idle) {
    _stop_requested = true;
    _idle_again.wait(guard.native(), [this]() REQUIRES(_lock) { return _idle; });
  }
  // Idle and under the lock: no clean-up walks the chain, and none starts.
  for (has_to_be_cleaned** link = &_handlers; *link != nullptr; link = &(*link)->_next) {
    if (*link != p) continue;
    *link = p->_next;
    break;
  }
  p->_next = nullptr;
  p->_linked = false;
}

void cleaner::start(int db_id) {
  {
    mutex_guard guard(_lock);
    if (_idle && _handlers != nullptr) {
      // A finished clean-up has set idle as its very last step; its thread
      // ends at once.
      if (_worker.joinable()) _worker.join();
      _idle = false;
      _stop_requested = false;
      _worker = std::thread(&cleaner::run, this, db_id, sync_blocker::adopt_pass());
      return;
    }
  }
  sync_blocker::adopt_pass().give_back();
}

void cleaner::stop() {
  std::thread worker;
  {
    mutex_guard guard(_lock);
    if (!_worker.joinable()) return;
    _stop_requested = true;
    worker = std::move(_worker);
  }
  worker.join();
}

void cleaner::note_present(int db_id, std::vector<std::int64_t> song_ids) {
  std::sort(song_ids.begin(), song_ids.end());
  mutex_guard guard(_lock);
  _present[db_id] = std::move(song_ids);
}

bool cleaner::is_idle() {
  mutex_guard guard(_lock);
  return _idle;
}

void cleaner::finish() {
  {
    mutex_guard guard(_lock);
    _idle = true;
  }
  _idle_again.notify_all();
}

void cleaner::run(int db_id, sync_blocker blocker) {
  has_to_be_cleaned* chain;
  std::vector<std::int64_t> present;
  {
    mutex_guard guard(_lock);
    chain = _handlers;
    auto noted = _present.find(db_id);
    if (noted != _present.end()) {
      present.swap(noted->second);
      _present.erase(noted);
    }
  }
  HV_ASSERT(NULL != chain);

  if (db_id == didDefault) {
    // A library imported before mount points were remembered learns them
    // now, and keeps the songs of a drive not attached at this moment.
    learn_song_mount_points([db_id](std::vector<std::string>& files) {
      const orm::query_result read = dbo_manager::instance().dbo(db_id).select_strings(
          "SELECT song_filename FROM songs WHERE song_sp_id IS NULL", files);
      if (!read) {
        write_error_log("cleaner::run: the song files were not read: %s",
                        read.status().to_string().c_str());
      }
      return read.got();
    });
  }

  std::vector<vanished_song> vanished;
  if (!scan(db_id, chain, present, vanished)) {
    write_log("cleaner::run: stopped");
    // The program is shutting down: sync stays blocked.
    blocker.leave_to_pass();
    finish();
    return;
  }
  if (!vanished.empty()) {
    if (!settings_store::instance().get_bool(settings_keys::is_logged_account)) {
      delete_songs(db_id, vanished);
    } else {
      std::vector<std::int64_t> ids;
      ids.reserve(vanished.size());
      for (const vanished_song& s : vanished) ids.push_back(s.id);
      collections_manager::instance().move_songs_to_notavailable(ids, db_id);
    }
  }
  delete_unused_artworks(db_id);
  write_log("cleaner::run: done: %zu songs vanished", vanished.size());
  blocker.give_back();
  finish();
}

bool cleaner::scan(int db_id, has_to_be_cleaned* chain, const std::vector<std::int64_t>& present,
                   std::vector<vanished_song>& vanished) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  std::vector<std::int64_t> ids;
  if (!present.empty() &&
      db.select_int64s("SELECT song_id FROM songs WHERE song_sp_id IS NULL ORDER BY song_id",
                       ids)) {
    // After an import's walk, which found most files in place: the ids
    // come from the sync points' index alone, and only the rows of the
    // songs it did not find are read.
    orm::sqlite3stmt row(db.db(),
                         "SELECT song_filename, song_server_id FROM songs WHERE song_id = ? AND "
                         "song_sp_id IS NULL");
    for (const std::int64_t id : ids) {
      if (_stop_requested.load()) return false;
      if (std::binary_search(present.begin(), present.end(), id)) continue;
      std::string filename, server_id;
      {
        orm::statement_reset after_use(row);
        row.bind_int64(1, id);
        if (row.step() != SQLITE_ROW) continue;  // gone meanwhile
        row.get_string(0, filename);
        row.get_string(1, server_id);
      }
      if (chain->check(filename)) vanished.push_back({id, std::move(server_id)});
    }
    return !_stop_requested.load();
  }
  // Pages by song id, so that no read snapshot stays open while the files
  // are examined and memory stays bounded by one page.
  orm::sqlite3stmt page(db.db(),
                        "SELECT song_id, song_filename, song_server_id FROM songs WHERE "
                        "song_sp_id IS NULL AND song_id > ? ORDER BY song_id LIMIT ?");
  struct entry {
    std::int64_t id;
    std::string filename;
    std::string server_id;
  };
  std::vector<entry> rows;
  std::int64_t after = -1;
  for (;;) {
    rows.clear();
    {
      orm::statement_reset after_use(page);
      page.bind_int64(1, after);
      page.bind_int(2, page_rows);
      int code;
      while ((code = page.step()) == SQLITE_ROW) {
        entry e;
        e.id = page.column_int64(0);
        page.get_string(1, e.filename);
        page.get_string(2, e.server_id);
        rows.push_back(std::move(e));
      }
      if (code != SQLITE_DONE) write_error_log("cleaner::run: reading the songs failed (%d)", code);
    }
    for (entry& e : rows) {
      if (_stop_requested.load()) return false;
      if (std::binary_search(present.begin(), present.end(), e.id)) continue;
      if (chain->check(e.filename)) vanished.push_back({e.id, std::move(e.server_id)});
    }
    if (rows.size() < static_cast<std::size_t>(page_rows)) break;
    after = rows.back().id;
  }
  return !_stop_requested.load();
}

void cleaner::delete_songs(int db_id, const std::vector<vanished_song>& vanished) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  bool committed = false;
  {
    orm::transaction t(db);
    bool ok = t.began();
    // The songs' playlist entries go first, through the playlist code that
    // closes the gaps and recounts.
    std::map<std::int64_t, std::vector<std::int64_t>> entries;  // playlist: positions
    if (ok) {
      orm::sqlite3stmt find(db.db(),
                            "SELECT pls_playlist_id, pls_song_order FROM playlist_songs WHERE "
                            "pls_song_id = ?");
      for (const vanished_song& s : vanished) {
        orm::statement_reset after_use(find);
        find.bind_int64(1, s.id);
        int code;
        while ((code = find.step()) == SQLITE_ROW)
          entries[find.column_int64(0)].push_back(find.column_int64(1));
        if (code != SQLITE_DONE) ok = false;
      }
    }
    for (const auto& playlist : entries) {
      if (!ok) break;
      ok = delete_playlist_songs(db, playlist.first, playlist.second);
    }
    if (ok) {
      std::vector<song> rows(vanished.size());
      for (std::size_t i = 0; i < vanished.size(); ++i) rows[i].song_id = vanished[i].id;
      ok = db.remove_all(rows);
    }
    const orm::status done =
        end_transaction(t, ok, orm::status::aborted("a vanished song was not deleted"));
    committed = done.ok();
    if (!committed) {
      write_error_log("cleaner::run: deleting %zu vanished songs failed: %s", vanished.size(),
                      done.to_string().c_str());
    }
  }
  if (!committed) return;
  write_log("cleaner::run: deleted %zu vanished songs", vanished.size());
  synchronization_manager::instance().notify_library_changed();

  auto* request = new remove_songs_request(&on_remove_songs, &on_reassign);
  request->songs().reserve(vanished.size());
  for (const vanished_song& s : vanished) request->songs().push_back(s.server_id);
  request->set_tag(db_id);
  communication_manager::instance().post(request);
}

void cleaner::delete_unused_artworks(int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  std::vector<std::pair<std::int64_t, std::string>> unused;
  const orm::query_result found = db.select_id_string_pairs(
      "SELECT artwork_id, artwork_filename FROM artworks WHERE artwork_song_count = 0", unused);
  // Those read before a failure are still unused: they go.
  if (!found) {
    write_error_log("cleaner::delete_unused_artworks: %s", found.status().to_string().c_str());
  }
  if (unused.empty()) return;

  // An import may give an artwork a song between the query and the delete:
  // only rows still unused go, and only their files are removed.
  std::vector<std::string> deleted_files;
  orm::status done;
  {
    orm::transaction t(db);
    orm::sqlite3stmt remove(db.db(),
                            "DELETE FROM artworks WHERE artwork_id = ? AND artwork_song_count = 0");
    bool ok = t.began();
    int code = SQLITE_OK;
    for (const auto& a : unused) {
      if (!ok) break;
      orm::statement_reset after_use(remove);
      remove.bind_int64(1, a.first);
      code = remove.step();
      ok = !orm::is_sqlite_error(code);
      if (ok && db.changes() == 1) deleted_files.push_back(a.second);
    }
    done = end_transaction(
        t, ok, t.began() ? orm::status::from_connection(db.db().handle(), code) : t.begin_status());
  }
  if (!done) {
    write_error_log("cleaner::run: deleting unused artworks failed: %s", done.to_string().c_str());
    return;
  }
  // The rows may come from another device's library: only files in our
  // own artworks folder are ours to remove.
  const std::string folder = settings_store::instance().get_string(settings_keys::artworks_path);
  for (const std::string& file : deleted_files) {
    if (is_inside(file, folder)) ::unlink(file.c_str());
  }
}

}  // namespace core2
