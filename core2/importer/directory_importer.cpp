#include "importer/directory_importer.h"

#include <future>
#include <memory>
#include <mutex>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "importer/fill_song_tags.h"
#include "importer/finish_command.h"
#include "importer/folder_walk.h"
#include "importer/import_mutex.h"
#include "importer/insert_songs_command.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "utils/log.h"

namespace core2 {
namespace {

// One batch of the walk with what its files told, waiting to be written.
struct read_batch {
  std::vector<song> inserts, updates;
  std::vector<file_tags> insert_tags, update_tags;
};

}  // namespace

directory_importer::~directory_importer() { stop(); }

void directory_importer::stop() {
  threaded_importer::stop();
  clear_sources();
}

void directory_importer::run() {
  std::lock_guard<std::mutex> whole_run(import_mutex());
  import_progress_callback progress;
  import_done_callback done;
  while (std::unique_ptr<media_source> next = take_next_source(progress, done)) {
    auto* src = dynamic_cast<directories_tree_source*>(next.get());
    if (src == nullptr) {
      write_error_log("directory_importer: a source without folders is passed over");
      continue;
    }
    folder_walk walk(didDefault, folder_walk::roots::as_candidates, stop_flag());
    // Reading the files of a batch takes longer than writing it: the next
    // batch's files are read on a helper thread while the worker writes the
    // last one, so the two overlap. Batches are written in walk order.
    std::unique_ptr<read_batch> ready;
    auto write_ready = [&] {
      if (!ready || stop_requested()) return;
      taglib_fill_song_tags filler(didDefault);
      filler.store_batch(ready->inserts, ready->insert_tags);
      filler.store_batch(ready->updates, ready->update_tags);
      if (!stop_requested())
        update_and_insert_songs_command(ready->updates, ready->inserts, progress, didDefault)
            .execute();
      ready.reset();
    };
    auto flush = [&] {
      if (stop_requested()) return;
      auto batch = std::make_unique<read_batch>();
      batch->inserts.swap(walk.inserts);
      batch->updates.swap(walk.updates);
      read_batch* next = batch.get();
      {
        // The future's destructor waits for the reader, whatever happens.
        std::future<void> reading = std::async(std::launch::async, [next] {
          next->insert_tags = taglib_fill_song_tags::read_batch(next->inserts);
          next->update_tags = taglib_fill_song_tags::read_batch(next->updates);
        });
        write_ready();
        reading.get();
      }
      ready = std::move(batch);
    };
    if (!walk.walk(*src, flush, _changed_count, _seen_count)) break;
    if (!walk.inserts.empty() || !walk.updates.empty()) flush();
    write_ready();
    if (stop_requested()) break;
    async_queue& queue = async_queue::instance();
    queue.add_discardable(new clean_duplicates_from_sync_command(didDefault));
    queue.add_sequential(new finish_command(done, _changed_count, _seen_count, didDefault));
  }
  end_run();
}

}  // namespace core2
