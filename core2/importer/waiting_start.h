// core2::waiting_start: an import start that waits for a running library
// synchronisation, counted by the importer manager for as long as it waits.
//
// The manager makes one when a start has to wait and hands it on with the
// start (the start command on the async queue, then the retry timer's
// function, then the next command), so the waiting start is counted once
// however often it is retried. While any start waits, the end of the last
// run leaves the importing bit on. The start that finally runs moves from
// this count to the count of running imports under one hold of the count
// lock (importer_manager::start); a waiting start dropped unrun (superseded
// by a newer start, or dropped at shut-down) comes off the count when its
// last owner lets it go, and clears the importing bit when nothing else
// runs or waits.
//
// Threads: owned through std::shared_ptr by whichever holds the start; it
// may be let go on any thread, with no lock held (its end takes the
// manager's count lock and changes the status), and before the manager is
// destroyed: the owners are the async queue and the manager's retry timer,
// so whoever stops the core stops the queue before the manager goes (as
// core_facade's stop does).
#ifndef HARMOVANTA_CORE2_IMPORTER_WAITING_START_H_
#define HARMOVANTA_CORE2_IMPORTER_WAITING_START_H_

namespace core2 {

class importer_manager;

class waiting_start {
 public:
  // Counted by `manager` before it is made (importer_manager::start).
  explicit waiting_start(importer_manager& manager) : _manager(manager) {}
  ~waiting_start();

  waiting_start(const waiting_start&) = delete;
  waiting_start& operator=(const waiting_start&) = delete;

 private:
  friend class importer_manager;
  importer_manager& _manager;
  // Set under the manager's count lock when the start runs (then it is
  // counted as a run, no longer as waiting).
  bool _started = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_WAITING_START_H_
