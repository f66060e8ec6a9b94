// core2::threaded_importer: an importer with a worker thread that walks the
// queued sources one after the other.
//
// The base's mutex guards the queue and the flags. A run lasts from
// start() until the worker finds the queue empty: it then clears the idle
// and running flags together under that mutex, so a source queued before
// that moment is walked by the run, and one queued after it waits for the
// next start. A start while a run is under way is absorbed by it (false).
// Every start and stop joins a finished or stopping worker, so no worker
// outlives its importer. A run ends with one finish_command for all the
// sources it walked (post_finish), unless a stop cut it short.
//
// Concrete importers implement run() with take_next_source() and end their
// walk early once stop_requested() turns true.
//
// Threads: every member may be called from any thread; start and stop
// wait for each other. A stop asked from the worker itself (a callback)
// only asks it to end.
#ifndef HARMOVANTA_CORE2_IMPORTER_THREADED_IMPORTER_H_
#define HARMOVANTA_CORE2_IMPORTER_THREADED_IMPORTER_H_

#include <atomic>
#include <memory>
#include <thread>

#include "importer/import_tally.h"
#include "importer/importer.h"
#include "utils/mutex.h"

namespace core2 {

class threaded_importer : public importer {
 public:
  // Joins a worker still attached; a concrete importer stops in its own
  // destructor first.
  ~threaded_importer() override;

  // True when a run was started; false when one is under way.
  bool start() override;
  // Asks the worker to end and waits for it; the queue stays as it is.
  void stop() override;

  // Whether a stop was asked for since the last start.
  bool stop_requested() const { return _stop_requested.load(std::memory_order_relaxed); }

 protected:
  explicit threaded_importer(importer_id_t id) : importer(id) {}

  // The worker's body.
  virtual void run() = 0;

  // The front source taken off the queue, with copies of the callbacks
  // (also when it is null); null when the queue is empty or a stop was
  // asked for, and the run is over (idle, not running).
  std::unique_ptr<media_source> take_next_source(import_progress_callback& progress,
                                                 import_done_callback& done);
  // Posts the run's one finish_command, which reports the run's tally (the
  // songs its batches really stored, and those they could not); the worker
  // calls it once, at the end of its run, after its batches were written
  // or queued.
  void post_finish(int db_id, const import_done_callback& done);
  // This run's tally, for the batch commands of the run.
  const std::shared_ptr<import_tally>& tally() const { return _tally; }
  // Ends the run after a stop: not running, idle.
  void end_run();

  const std::atomic<bool>& stop_flag() const { return _stop_requested; }

 private:
  void join_worker() EXCLUDES(_worker_lock);

  // Serialises start, stop and the destructor.
  mutex _worker_lock;
  std::thread _worker GUARDED_BY(_worker_lock);
  std::atomic<bool> _stop_requested{false};
  std::shared_ptr<import_tally> _tally = std::make_shared<import_tally>();
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_THREADED_IMPORTER_H_
