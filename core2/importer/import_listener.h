// core2::import_listener: what the importer tells the cleaner above it: an
// import ended, so the library is cleaned; the folder walk found these
// songs' files in place, so the next clean-up need not look at them again.
//
// The core facade hands the cleaner in (importer_manager::set_listener)
// before the core starts and takes it back at exit; until then a call logs
// and does nothing.
//
// Threads: called on the importer's threads or the async queue's worker,
// with no lock of the importer held.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORT_LISTENER_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORT_LISTENER_H_

#include <cstdint>
#include <vector>

namespace core2 {

class import_listener {
 public:
  virtual ~import_listener() = default;
  // Starts a clean-up of the library `db_id` (cleaner::start).
  virtual void start_cleaner(int db_id) = 0;
  // The songs of `db_id` an import found in place (cleaner::note_present).
  virtual void note_present_songs(int db_id, std::vector<std::int64_t> song_ids) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORT_LISTENER_H_
