// core2::device_importer: the importer of folders into the library
// database that each source names (kind 6).
//
// Its sources are device_source records. It walks like the directory
// importer (importer/folder_walk.h; roots that are files are tested after
// all folders), but posts each batch to the async queue and goes on
// walking, does not take import_mutex, and ends every source, even one a
// stop cut short, with its last batch and the duplicate clean-up for the
// source's database. The run, even one a stop cut short, ends with one
// finish_command (for the last source's database) with the counts of all
// its sources. A stop leaves the other queued sources for the next start.
//
// Threads: as threaded_importer; callbacks fire on the async queue's
// worker.
#ifndef HARMOVANTA_CORE2_IMPORTER_DEVICE_IMPORTER_H_
#define HARMOVANTA_CORE2_IMPORTER_DEVICE_IMPORTER_H_

#include <string>
#include <vector>

#include "importer/media_source.h"
#include "importer/threaded_importer.h"

namespace core2 {

class device_source : public directories_tree_source {
 public:
  device_source(std::vector<std::string> directories, int batch_size,
                std::vector<std::string> excluded_directories, int database_id)
      : directories_tree_source(std::move(directories), batch_size,
                                std::move(excluded_directories)),
        database_id(database_id) {}

  // The database (0 to 9) the songs are looked up in and written to.
  int database_id;
};

class device_importer final : public threaded_importer {
 public:
  device_importer() : threaded_importer(iidDevice) {}
  ~device_importer() override;

 private:
  void run() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_DEVICE_IMPORTER_H_
