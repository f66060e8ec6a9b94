// core2::import_tally: what one import run really stored, counted by its
// batch writes and read by the run's end.
//
// The directory importer writes its batches on its own thread; the device
// importer queues them on the async queue ahead of the run's end. Either
// way every batch adds what it committed (`stored`) and what it could not
// write although the file was read (`not_stored`: a full disk, a refused
// row), and the finish step reads the sums once the batches are done.
//
// Threads: the counters are atomic; share the tally through a shared_ptr.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORT_TALLY_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORT_TALLY_H_

#include <atomic>

namespace core2 {

struct import_tally {
  std::atomic<int> stored{0};
  std::atomic<int> not_stored{0};

  void add(int stored_now, int not_stored_now) {
    stored += stored_now;
    not_stored += not_stored_now;
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORT_TALLY_H_
