#include "sync_merge/add_song_command.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "importer/extract_artwork.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "p2p/p2p_manager.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/artwork_demand_listener.h"
#include "uploads/content_hasher.h"
#include "utils/log.h"
#include "utils/random_id.h"

namespace core2 {
namespace {

struct remote_row {
  std::int64_t song_id = 0;
  std::string filename;
  bool has_artwork = false;
};

// The remote songs of this server id whose content hash is the file's.
const char* const kCondition =
    " WHERE song_sp_id IS NOT NULL AND song_server_id = ?1 AND song_content_hash = ?2";

std::vector<remote_row> remote_rows(orm::dbo& db, const std::string& server_id, std::int32_t hash) {
  std::vector<remote_row> rows;
  orm::sqlite3stmt stmt(db.db(), (std::string("SELECT song_id, song_filename, song_artwork_id "
                                              "FROM songs") +
                                  kCondition)
                                     .c_str());
  stmt.bind_string(1, server_id);
  stmt.bind_int64(2, hash);
  while (stmt.step() == SQLITE_ROW) {
    remote_row row;
    row.song_id = stmt.column_int64(0);
    stmt.get_string(1, row.filename);
    row.has_artwork = stmt.column_type(2) != SQLITE_NULL && stmt.column_int64(2) > 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether a song's row names the file `path` (or the question failed).
bool referenced(orm::dbo& db, const std::string& path) {
  orm::sqlite3stmt stmt(db.db(), "SELECT 1 FROM songs WHERE song_filename = ?1 LIMIT 1");
  stmt.bind_string(1, path);
  return stmt.step() != SQLITE_DONE;
}

// The same path, a slash and a backslash counting as equal.
bool same_path(std::string a, std::string b) {
  for (char& c : a)
    if (c == '\\') c = '/';
  for (char& c : b)
    if (c == '\\') c = '/';
  return a == b;
}

}  // namespace

add_song_command::add_song_command(const std::string& path, const std::string& song_server_id,
                                   bool streamed, int db_id)
    : sequential_command(db_id, command_table::add_song),
      _path(path),
      _server_id(song_server_id),
      _streamed(streamed) {}

std::string add_song_command::library_name(const std::string& remote_filename) {
  // The name comes from another device: only its last part is used, so it
  // can never lead out of the folder.
  std::string leaf = remote_filename.substr(remote_filename.find_last_of("/\\") + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") leaf = "song";
  return "HARMOVANTA" + random_uuid_hex() + "_" + leaf;
}

void add_song_command::execute() {
  namespace fs = boost::filesystem;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  const auto hash = static_cast<std::int32_t>(content_hasher::hash_of(_path));
  const std::vector<remote_row> rows = remote_rows(db, _server_id, hash);
  int result = 0;
  if (rows.empty()) {
    result = -3;
  } else {
    const fs::path received(_path);
    const fs::path target =
        received.parent_path() /
        (_streamed ? received.filename().string() : library_name(rows.front().filename));
    if (!same_path(target.string(), received.string())) {
      boost::system::error_code error;
      fs::rename(received, target, error);
      if (error) {
        write_error_log("add_song_command::execute: cannot rename file %s, error code = %i",
                        _path.c_str(), error.value());
        result = -2;
      }
    }
    if (result == 0) {
      std::string artwork;
      if (!_streamed) extract_artwork(target.string(), artwork);
      bool ask_for_artwork = false;
      orm::transaction write(db);
      std::string sql = "UPDATE songs SET song_sp_id = NULL, song_filename = ?3";
      std::int64_t artwork_id = 0;
      if (!artwork.empty()) {
        orm::sqlite3stmt insert(db.db(), "INSERT INTO artworks (artwork_filename) VALUES (?1)");
        insert.bind_string(1, artwork);
        const std::int64_t id = insert.step() == SQLITE_DONE ? db.last_insert_rowid() : 0;
        if (id > 0) {
          sql += ", song_artwork_id = ?4 ";
          artwork_id = id;
        }
      } else if (!_streamed && !rows.front().has_artwork) {
        ask_for_artwork = true;
      }
      sql += kCondition;
      orm::sqlite3stmt update(db.db(), sql.c_str());
      update.bind_string(1, _server_id);
      update.bind_int64(2, hash);
      update.bind_string(3, target.string());
      if (artwork_id > 0) update.bind_int64(4, artwork_id);
      if (update.step() != SQLITE_DONE || db.changes() == 0) result = -4;
      if (!write.commit()) result = -4;
      // The web service is asked once the write is done.
      artwork_demand_listener* artworks =
          ask_for_artwork ? artwork_demand_listener::slot().get("artwork demand") : nullptr;
      if (artworks != nullptr) {
        artworks->queue_artwork_request(_server_id);
        artworks->flush_artwork_requests(db_id());
      }
    }
  }
  // A stream's whole song that no row took (the song was taken from an
  // earlier stream of it, or the file is another song) has no use: it goes
  // once the stream that may still serve it lets go.
  if (_streamed && result != 0 && !referenced(db, _path))
    p2p_manager::instance().discard_cache_file(_path);
  synchronization_manager& sync = synchronization_manager::instance();
  if (rows.empty()) sync.notify_get_song(result, -1, _streamed);
  for (const remote_row& row : rows) sync.notify_get_song(result, row.song_id, _streamed);
}

}  // namespace core2
