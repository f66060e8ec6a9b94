#include "importer/directory_importer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/mount_table.h"
#include "importer/batch_reader.h"
#include "importer/fill_song_tags.h"
#include "importer/folder_walk.h"
#include "importer/import_mutex.h"
#include "importer/importer_manager.h"
#include "importer/insert_songs_command.h"
#include "importer/wal_checkpointer.h"
#include "music_library/song_edits.h"
#include "orm/dbo.h"
#include "orm/relaxed_sync.h"
#include "orm/row_modifier.h"
#include "orm/transaction.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

// The batches handed to the reader and not yet written, at most.
constexpr std::size_t kReadAhead = 8;

// A page cache of kImportPageCacheKiB on the import's connection for the
// life of the object, then the size it had. A batch updates the rows of
// its albums, artists and artist-album pairs and adds to a dozen indexes;
// songs of many albums in one folder come in no album order, so each batch
// touches pages all over the library's file, and the default cache (2 MB)
// reads the same pages again batch after batch. The cache holds only the
// pages read (a library of 50,000 songs is about 30 MB), and is given back
// when the size is set back.
constexpr std::int64_t kImportPageCacheKiB = 64 * 1024;

class larger_page_cache {
 public:
  explicit larger_page_cache(orm::dbo& db) : _db(db) {
    if (!_db.select_first_int64("PRAGMA cache_size", _previous)) return;
    _set = _db.exec("PRAGMA cache_size=-" + std::to_string(kImportPageCacheKiB)).ok();
  }
  ~larger_page_cache() {
    if (_set)
      orm::ignore(_db.exec("PRAGMA cache_size=" + std::to_string(_previous)),
                  "a pragma cannot fail on an open file");
  }
  larger_page_cache(const larger_page_cache&) = delete;
  larger_page_cache& operator=(const larger_page_cache&) = delete;

 private:
  orm::dbo& _db;
  std::int64_t _previous = 0;
  bool _set = false;
};

// The hook of set_batch_written_hook, with its lock.
struct batch_written_hook {
  mutex lock;
  std::function<void()> hook GUARDED_BY(lock);
};

batch_written_hook& the_batch_written_hook() {
  static batch_written_hook the_hook;
  return the_hook;
}

// Runs the hook, if one is set, without its lock.
void after_batch_written() {
  batch_written_hook& h = the_batch_written_hook();
  std::function<void()> hook;
  {
    mutex_guard hold(h.lock);
    hook = h.hook;
  }
  if (hook) hook();
}

}  // namespace

void directory_importer::set_batch_written_hook(std::function<void()> hook) {
  batch_written_hook& h = the_batch_written_hook();
  mutex_guard hold(h.lock);
  h.hook = std::move(hook);
}

directory_importer::~directory_importer() { stop(); }

void directory_importer::stop() {
  threaded_importer::stop();
  clear_sources();
}

void directory_importer::run() {
  std::lock_guard<std::mutex> whole_run(import_mutex());
  import_progress_callback progress;
  import_done_callback done;
  bool walked = true;
  std::vector<std::int64_t> present;  // known songs whose files were found
  std::vector<std::string> song_folders;
  std::vector<std::string> roots;  // the sources' folders and files
  {
    // Commits of this run's batches are not synced one by one: a power cut
    // may lose the last batches (the next rescan reads them again), never
    // the library's consistency.
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    const orm::relaxed_sync relaxed(db);
    const larger_page_cache cache(db);
    // Nor does the worker wait for the disk at checkpoints.
    const wal_checkpointer checkpoints(db, didDefault);
    // One insert statement for the run's batches: preparing it compiles
    // every trigger it fires, which costs as much as storing tens of rows.
    orm::row_inserter<song> inserter(db.proxy());
    // Ends (its thread joined) before the run is marked ended.
    // The songs of a batch keep their walk order whatever thread read
    // their file, so they get the same ids as from one thread.
    batch_reader reader(&stop_flag(), batch_reader::default_threads());
    while (std::unique_ptr<media_source> next = take_next_source(progress, done)) {
      auto* src = dynamic_cast<directories_tree_source*>(next.get());
      if (src == nullptr) {
        write_error_log("directory_importer: a source without folders is passed over");
        continue;
      }
      roots.insert(roots.end(), src->directories.begin(), src->directories.end());
      if (!import_source(*src, reader, inserter, progress, present, song_folders)) {
        walked = false;
        break;
      }
    }
  }
  // One end for the run, whatever number of sources it walked: the manager
  // counted one start.
  if (walked && !stop_requested()) {
    async_queue::instance().add_discardable(new clean_duplicates_from_sync_command(didDefault));
    // The file systems that hold songs: their songs stay while unmounted.
    remember_song_mount_points(song_folders);
    // The folders it imports from: while one cannot be listed, its songs
    // are kept (core_facade/file_cleaner.h).
    remember_import_folders(roots);
    // The clean-up that follows need not look at these files again.
    if (import_listener* l = importer_manager::instance().listener().get("note_present_songs"))
      l->note_present_songs(didDefault, std::move(present));
    // Only songs really stored count as imported; songs that could not be
    // written (a full disk) are the run's failure, which the finish reports.
    post_finish(didDefault, done);
  }
  end_run();
}

bool directory_importer::import_source(const directories_tree_source& src, batch_reader& reader,
                                       orm::row_inserter<song>& inserter,
                                       const import_progress_callback& progress,
                                       std::vector<std::int64_t>& present,
                                       std::vector<std::string>& song_folders) {
  folder_walk walk(didDefault, folder_walk::roots::as_candidates, stop_flag());
  // The folders are walked on a thread of their own and the files read on
  // the reader's threads, while the worker writes the batches already
  // read, in walk order: the worker does nothing but write. Storing a
  // batch takes longer than reading it, so the walk keeps several batches
  // ahead: the reader is never idle while the worker writes, and the walk
  // waits only while kReadAhead batches are handed over and not yet taken
  // back. A batch is one commit: its tags and its rows.
  auto write = [&](import_batch& batch) {
    if (stop_requested()) return;
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    std::unique_ptr<update_and_insert_songs_command> command;
    {
      orm::transaction t(db);
      taglib_fill_song_tags filler(didDefault);
      // The reader synced the covers of the batch before handing it back.
      using covers = taglib_fill_song_tags::covers;
      filler.store_batch(batch.inserts, batch.insert_tags, covers::synced);
      filler.store_batch(batch.updates, batch.update_tags, covers::synced);
      // The re-read files' fields the user edited keep the edits while the
      // files' own values for them are those of the edit's time.
      std::vector<bool> read(batch.update_tags.size());
      for (std::size_t i = 0; i < read.size(); ++i) read[i] = batch.update_tags[i].read;
      keep_song_edits(db, batch.updates, read);
      if (stop_requested()) return;
      command = std::make_unique<update_and_insert_songs_command>(batch.updates, batch.inserts,
                                                                  progress, didDefault);
      command->set_tally(tally());
      command->set_inserter(&inserter);
      command->write_rows();
      if (!t.began() || !t.commit()) command->forget_stored();
    }
    command->finish();
    after_batch_written();
  };
  // On the walking thread.
  auto flush = [&] {
    if (stop_requested()) return;
    auto batch = std::make_unique<import_batch>();
    batch->inserts.swap(walk.inserts);
    batch->updates.swap(walk.updates);
    reader.wait_for_room(kReadAhead);
    reader.read(std::move(batch));
  };
  // The walk, its lists and the run's counts are the walking thread's
  // until it is joined.
  bool walked = false;
  reader.open();
  std::thread walking([&] {
    walked = walk.walk(src, flush, _changed_count, _seen_count);
    if (walked && (!walk.inserts.empty() || !walk.updates.empty())) flush();
    reader.close();
  });
  // After a stop the batches still handed back are dropped unwritten.
  while (auto read = reader.take(true)) write(*read);
  walking.join();
  if (!walked) return false;
  present.insert(present.end(), walk.present.begin(), walk.present.end());
  song_folders.insert(song_folders.end(), walk.song_folders.begin(), walk.song_folders.end());
  return !stop_requested();
}

}  // namespace core2
