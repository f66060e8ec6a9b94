#include "importer/insert_songs_command.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/dbo_manager.h"
#include "dbschema/bulk_song_insert.h"
#include "orm/row_modifier.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/recently_added_playlist.h"
#include "utils/log.h"

namespace core2 {
namespace {

// Track, disc and year that the file did not give (the row record's -1)
// are stored as the columns' default, 0, whatever the file's format: one
// rule for a missing value.
void default_missing_numbers(song& s) {
  for (std::int32_t* field : {&s.song_track, &s.song_disc_number, &s.song_year})
    if (*field < 0) *field = 0;
}

// The rows worth writing: those with a title, in input order.
std::vector<song> titled(const std::vector<song>& rows) {
  std::vector<song> kept;
  kept.reserve(rows.size());
  for (const song& s : rows) {
    if (s.song_title.empty()) continue;
    kept.push_back(s);
    default_missing_numbers(kept.back());
  }
  return kept;
}

bool failed(int code) { return orm::is_sqlite_error(code); }

std::atomic<std::size_t> g_bulk_threshold{insert_songs_command::kBulkThreshold};

// Writes the row's sync point alone, so that the counter triggers of the
// full update below never see the sync point and the album or artist change
// in one statement (they would count the song twice). False on an error.
bool write_sync_point(orm::sqlite3stmt& stmt, const song& row) {
  orm::statement_reset after_use(stmt);
  const sync_point* sp = row.song_sync_point.peek();
  if (sp != nullptr) {
    stmt.bind_int64(1, sp->sp_id);
    stmt.bind_int64(3, sp->sp_id);
  } else {
    stmt.bind_null(1);
    stmt.bind_null(3);
  }
  stmt.bind_int64(2, row.song_id);
  return !failed(stmt.step());
}

}  // namespace

insert_songs_command::insert_songs_command(const std::vector<song>& inserts,
                                           const import_progress_callback& progress, int db_id)
    : import_command(progress, db_id), _inserts(titled(inserts)) {}

void insert_songs_command::set_bulk_threshold(std::size_t songs) { g_bulk_threshold = songs; }

void insert_songs_command::add_upload_entries(std::vector<song>& rows) {
  for (song& row : rows) add_upload_entry(row);
}

void insert_songs_command::execute() {
  write_rows();
  finish();
}

void insert_songs_command::write_rows() {
  if (_inserts.empty()) return;
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  std::vector<song> stored;
  {
    orm::joined_transaction t(db);
    std::unique_ptr<orm::row_inserter<song>> own;
    if (_kept_inserter == nullptr) own = std::make_unique<orm::row_inserter<song>>(db.proxy());
    orm::row_inserter<song>& inserter = own ? *own : *_kept_inserter;
    // A large batch is stored without the per-row insert triggers, their
    // work done for the whole batch at its end.
    std::optional<bulk_song_insert> bulk;
    if (t.began() && _inserts.size() >= g_bulk_threshold) bulk.emplace(db);
    for (song& row : _inserts) {
      const int code = inserter.insert(row);
      if (failed(code)) {
        write_error_log("insert_songs_command: song \"%s\" not stored (%d)",
                        row.song_filename.c_str(), code);
        continue;
      }
      stored.push_back(row);
    }
    // On a failure the batch's rows are gone again: none is stored.
    if (bulk && !bulk->finish()) stored.clear();
    if (!t.began() || !t.commit()) stored.clear();
  }
  count_stored(stored.size(), _inserts.size());
  add_upload_entries(stored);
  _inserted = true;
  _inserts.clear();
}

void insert_songs_command::finish() {
  if (_inserted) update_recently_added_playlist_callback();
  import_command::execute();
  if (_tally) _tally->add(_stored, _not_stored);
}

void insert_songs_command::forget_stored() {
  _not_stored += _stored;
  _stored = 0;
  drop_upload_entries();
}

update_and_insert_songs_command::update_and_insert_songs_command(
    const std::vector<song>& updates, const std::vector<song>& inserts,
    const import_progress_callback& progress, int db_id)
    : insert_songs_command(inserts, progress, db_id), _updates(titled(updates)) {}

void update_and_insert_songs_command::write_rows() {
  if (!_updates.empty()) {
    orm::dbo& db = dbo_manager::instance().dbo(db_id());
    std::vector<song> stored;
    {
      orm::joined_transaction t(db);
      orm::sqlite3stmt move(db.db());
      orm::ignore(
          move.prepare("UPDATE songs SET song_sp_id = ? WHERE song_id = ? AND song_sp_id IS NOT ?"),
          "a failed prepare fails every step");
      orm::row_updater<song> updater(db.db());
      for (song& row : _updates) {
        if (!t.began()) break;
        // Both statements of a row stand or fall together.
        const orm::status saved = db.exec("SAVEPOINT import_row");
        if (!saved) {
          write_error_log("update_and_insert_songs_command: no savepoint: %s",
                          saved.to_string().c_str());
          break;  // the rows written so far are committed
        }
        int code = SQLITE_OK;
        const bool written = write_sync_point(move, row) && !failed(code = updater.update(row));
        // A row that is gone from the library is not stored either.
        if (written && db.changes() > 0) {
          stored.push_back(row);
        } else {
          const orm::status undone = db.exec("ROLLBACK TO import_row");
          write_error_log("update_and_insert_songs_command: song %lld not updated (%d); undo: %s",
                          static_cast<long long>(row.song_id), code, undone.to_string().c_str());
        }
        const orm::status released = db.exec("RELEASE import_row");
        if (!released) {
          write_error_log("update_and_insert_songs_command: RELEASE: %s",
                          released.to_string().c_str());
        }
      }
      if (!t.began() || !t.commit()) stored.clear();
    }
    count_stored(stored.size(), _updates.size());
    add_upload_entries(stored);
    _updates.clear();
  }
  insert_songs_command::write_rows();
}

}  // namespace core2
