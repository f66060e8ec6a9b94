// core2::insert_songs_command and core2::update_and_insert_songs_command:
// one importer batch written to the library.
//
// An importer collects new files (inserts) and files whose modification
// time advanced (updates), fills their tags, and hands both lists to an
// update_and_insert_songs_command. Its execute() runs, in order:
//   1. the updates, in one write transaction, each row by its song_id;
//   2. the inserts, in one write transaction, each row getting its new
//      song_id (a large batch without the per-row insert triggers, their
//      work done for the batch as a whole: dbschema/bulk_song_insert.h),
//      then the rebuild of the Recently Added playlist;
//   3. the import step of import_command (progress, library changed,
//      upload request).
// Rows with an empty title (the tag reader judged the file unplayable, or
// storing its tags failed) are dropped by the constructors. A row that
// fails to write is skipped and the others are still committed; only the
// rows that were stored get an upload entry. A row's sync point is written
// by an UPDATE of its own before the rest of the row, so that the
// library's counters move once when a song changes its sync point and its
// album or artist together.
//
//   update_and_insert_songs_command cmd(updates, inserts, on_progress, didDefault);
//   cmd.execute();  // in the importer's thread
//
// A caller that writes a whole batch (its tags and its rows) in one write
// transaction runs the row steps inside it and the rest after its commit:
//
//   { orm::transaction t(db); ...; cmd.write_rows();
//     if (!t.commit()) cmd.forget_stored(); }
//   cmd.finish();
//
// Threads: as import_command (import_command.h). execute() and finish()
// must be called without a transaction open on the thread's connections.
#ifndef HARMOVANTA_CORE2_IMPORTER_INSERT_SONGS_COMMAND_H_
#define HARMOVANTA_CORE2_IMPORTER_INSERT_SONGS_COMMAND_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "dbschema/song.h"
#include "importer/import_command.h"
#include "importer/import_tally.h"
#include "orm/row_modifier.h"

namespace core2 {

class insert_songs_command : public import_command {
 public:
  insert_songs_command(const std::vector<song>& inserts, const import_progress_callback& progress,
                       int db_id);

  // The row steps (write_rows), then finish.
  void execute() override;

  // The row steps: the updates (update_and_insert_songs_command), then the
  // inserts, each in a write transaction of its own, or in the one the
  // caller holds on the command's connection.
  virtual void write_rows();
  // After the row steps and their commit: the rebuild of the Recently
  // Added playlist when songs were to be inserted, the import step, and
  // the counts added to the tally.
  void finish();
  // The caller's transaction around write_rows did not commit: no song
  // counts as stored, and none is sent.
  void forget_stored();

  // Appends the upload entry of each row, in order.
  void add_upload_entries(std::vector<song>& rows);

  const std::vector<song>& inserts() const { return _inserts; }

  // After execute(): the songs really stored (committed), and those with a
  // title that could not be (a write error, a full disk).
  int stored() const { return _stored; }
  int not_stored() const { return _not_stored; }
  bool write_failed() const { return _not_stored > 0; }

  // The run's tally, which execute() adds both counts to at its end.
  void set_tally(std::shared_ptr<import_tally> tally) { _tally = std::move(tally); }

  // An insert statement of the caller's, prepared on the command's
  // connection, that the insert step uses in place of one of its own: a
  // run of many batches prepares it (and the triggers it fires) once.
  // It outlives the command; null (the default) prepares one per step.
  void set_inserter(orm::row_inserter<song>* inserter) { _kept_inserter = inserter; }

  // Insert steps of at least this many songs store them in bulk
  // (dbschema/bulk_song_insert.h), for every command of the process;
  // SIZE_MAX keeps every song on the per-row triggers (tests and tools
  // compare the two).
  static constexpr std::size_t kBulkThreshold = 64;
  static void set_bulk_threshold(std::size_t songs);

 protected:
  // Counts what a step stored out of `wanted` songs.
  void count_stored(std::size_t stored, std::size_t wanted) {
    _stored += static_cast<int>(stored);
    _not_stored += static_cast<int>(wanted - stored);
  }

 private:
  std::vector<song> _inserts;
  bool _inserted = false;  // the insert step ran
  int _stored = 0;
  int _not_stored = 0;
  std::shared_ptr<import_tally> _tally;
  orm::row_inserter<song>* _kept_inserter = nullptr;
};

class update_and_insert_songs_command : public insert_songs_command {
 public:
  update_and_insert_songs_command(const std::vector<song>& updates,
                                  const std::vector<song>& inserts,
                                  const import_progress_callback& progress, int db_id);

  // The update step, then the insert step.
  void write_rows() override;

  const std::vector<song>& updates() const { return _updates; }

 private:
  std::vector<song> _updates;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_INSERT_SONGS_COMMAND_H_
