// core2::importer: the base of the importers, which turn import sources
// (importer/media_source.h) into library songs.
//
// An importer keeps a queue of sources that it owns and two callbacks:
// progress (one int) goes with every batch it writes, done (songs stored by
// an insert or update, supported files examined) with the end of a run. Concrete importers add a
// worker thread that walks the queued sources; the base does nothing on start and stop but drop its
// sources.
//
// Kinds are numbered by importer_id_t; the importer manager
// (importer/importer_manager.h) creates at most one importer per kind
// through the importer registry and is the only caller of the operations
// below.
//
// Threads: every member may be called from any thread. The importer's
// mutex guards the queue, the callbacks and the running and idle flags; a
// concrete importer takes it for its own changes of them. The run's counts
// belong to the run's worker (start sets them before it makes the worker).
// Callbacks fire on worker threads.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORTER_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORTER_H_

#include <atomic>
#include <deque>
#include <memory>

#include <boost/function.hpp>

#include "importer/media_source.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

// The importer kinds. 2 and 5 are known kinds without an importer.
enum importer_id_t : int {
  iidDirectory = 1,
  iidKnown2 = 2,
  iidKnown5 = 5,
  iidDevice = 6,
};

using import_progress_callback = boost::function<void(int)>;
using import_done_callback = boost::function<void(int, int)>;

class importer {
 public:
  explicit importer(importer_id_t id) : _id(id) {}
  // Deletes the queued sources. A concrete importer stops its worker in its
  // own destructor, before this one runs.
  virtual ~importer();

  importer(const importer&) = delete;
  importer& operator=(const importer&) = delete;

  // Appends `src` to the queue; the importer owns it.
  virtual void add_source(std::unique_ptr<media_source> src) EXCLUDES(_mutex);
  // Replaces both callbacks.
  virtual void set_callbacks(const import_progress_callback& progress,
                             const import_done_callback& done) EXCLUDES(_mutex);
  // Starts a run over the queued sources. True when a run was started;
  // false when one is already under way (it takes the start in and walks
  // the sources queued meanwhile) or the importer cannot run. The base
  // cannot run.
  virtual bool start();
  // Ends a run and drops the queued sources; the base only drops them.
  virtual void stop();
  // Takes every queued source under the mutex, then deletes them, front
  // first, outside it (a source's destructor may close a file).
  virtual void clear_sources() EXCLUDES(_mutex);

  // The running flag: true while a worker's run loop executes.
  bool is_running() EXCLUDES(_mutex);
  importer_id_t id() const { return _id; }

  // Every run that start() began ends with one finish_command, unless a
  // stop cut it short before it posted one. After stop() has returned: true
  // once for such a run (the caller settles what the finish would have:
  // the count of running imports and the sync blocker), false otherwise.
  bool take_unfinished_run() { return _unfinished.exchange(false); }

 protected:
  // The front source taken off the queue, or null when it is empty.
  std::unique_ptr<media_source> take_front_source() REQUIRES(_mutex);

  const importer_id_t _id;
  // Guards the queue, the callbacks and the two flags.
  mutex _mutex;
  bool _running GUARDED_BY(_mutex) = false;
  // False from start until a source's walk ended or stop.
  bool _idle GUARDED_BY(_mutex) = true;
  std::deque<std::unique_ptr<media_source>> _sources GUARDED_BY(_mutex);
  import_progress_callback _progress GUARDED_BY(_mutex);
  import_done_callback _done GUARDED_BY(_mutex);
  int _changed_count = 0;  // songs queued for insert or update in this run
  int _seen_count = 0;     // supported files examined in this run
  // Set when a run starts, cleared when it posts its finish.
  std::atomic<bool> _unfinished{false};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORTER_H_
