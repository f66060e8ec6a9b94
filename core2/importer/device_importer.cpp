#include "importer/device_importer.h"

#include <memory>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "importer/fill_song_tags.h"
#include "importer/folder_walk.h"
#include "importer/insert_songs_command.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "utils/log.h"

namespace core2 {

device_importer::~device_importer() { stop(); }

void device_importer::run() {
  import_progress_callback progress;
  import_done_callback done;
  int last_db = didDefault;
  while (std::unique_ptr<media_source> next = take_next_source(progress, done)) {
    auto* src = dynamic_cast<device_source*>(next.get());
    if (src == nullptr || src->database_id < 0 || src->database_id > 9) {
      write_error_log("device_importer: a source without a database is passed over");
      continue;
    }
    const int db = src->database_id;
    async_queue& queue = async_queue::instance();
    // One filler for the whole walk: its cache of rows spans the batches.
    taglib_fill_song_tags filler(db);
    folder_walk walk(db, folder_walk::roots::after_folders, stop_flag());
    auto post_batch = [&] {
      filler.fill_batch(walk.inserts);
      filler.fill_batch(walk.updates);
      auto* batch = new update_and_insert_songs_command(walk.updates, walk.inserts, progress, db);
      batch->set_tally(tally());
      queue.add_sequential(batch);
      walk.inserts.clear();
      walk.updates.clear();
    };
    walk.walk(*src, post_batch, _changed_count, _seen_count);
    // Even a walk cut short by a stop stores what it collected and ends.
    if (!walk.inserts.empty() || !walk.updates.empty()) post_batch();
    queue.add_discardable(new clean_duplicates_from_sync_command(db));
    last_db = db;
    if (stop_requested()) break;
  }
  // Every run ends once, also one cut short by a stop: the manager counted
  // one start. Its batches are queued before it, so it reports what they
  // really stored.
  post_finish(last_db, done);
  end_run();
}

}  // namespace core2
