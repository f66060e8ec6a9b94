// core2::directory_importer: the importer of the user's music folders
// (kind 1), into the main library database.
//
// Its worker holds import_mutex for the whole run and has each queued
// directories_tree_source walked (importer/folder_walk.h) on a thread of
// the source's own. Every time the new and changed songs reach the
// source's batch size their tags are read and they are written in one
// update_and_insert_songs_command, run on the worker itself; the files are
// read on threads of the run's own (importer/batch_reader.h) while the
// walk goes on and the worker writes the batches already read, in walk
// order. The Recently Added playlist is
// rebuilt after a batch when no other batch is waiting to be written, at
// least every quarter second while batches come back to back, and after a
// source's last batch. At the end of the run (every
// queued source walked, also those queued while it ran) it posts the
// clean-up of duplicates left by synchronisation and one finish_command
// with done(songs stored, files examined) for the whole run. A stop ends
// the walk at the next check, writes nothing more, posts nothing and drops
// the queued sources. A test may hold the run between two batches
// (set_batch_written_hook).
//
// Threads: as threaded_importer; callbacks fire on the worker (progress)
// and on the async queue's worker (done).
#ifndef HARMOVANTA_CORE2_IMPORTER_DIRECTORY_IMPORTER_H_
#define HARMOVANTA_CORE2_IMPORTER_DIRECTORY_IMPORTER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbschema/song.h"
#include "importer/threaded_importer.h"
#include "orm/row_modifier.h"

namespace core2 {

class batch_reader;
class directories_tree_source;

class directory_importer final : public threaded_importer {
 public:
  directory_importer() : threaded_importer(iidDirectory) {}
  ~directory_importer() override;

  // Ends the run and drops the queued sources.
  void stop() override;

  // Tests: `hook` runs on the worker after each batch was written and
  // announced (its import step done), before the next one is written; the
  // run goes on when it returns (empty: none). Process-wide.
  static void set_batch_written_hook(std::function<void()> hook);

 private:
  void run() override;

  // Walks one source and writes its batches; false when a stop ended the
  // walk.
  // Adds to `present` the known songs whose files it found, and to
  // `song_folders` the folders in which it examined files.
  bool import_source(const directories_tree_source& src, batch_reader& reader,
                     orm::row_inserter<song>& inserter, const import_progress_callback& progress,
                     std::vector<std::int64_t>& present, std::vector<std::string>& song_folders);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_DIRECTORY_IMPORTER_H_
