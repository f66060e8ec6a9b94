// For the import's tools and benchmarks: HV_IMPORT_PER_ROW=1 in the
// environment stores every song of the process through the per-row insert
// triggers, so that a run can be compared with one that stores large
// batches in bulk (the default).
#ifndef HARMOVANTA_CORE2_IMPORTER_BENCH_BULK_CHOICE_H_
#define HARMOVANTA_CORE2_IMPORTER_BENCH_BULK_CHOICE_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "importer/insert_songs_command.h"

namespace core2 {
namespace bench {

// True when the environment asked for the per-row path (then set).
inline bool per_row_from_environment() {
  const char* value = std::getenv("HV_IMPORT_PER_ROW");
  if (value == nullptr || std::strcmp(value, "1") != 0) return false;
  insert_songs_command::set_bulk_threshold(SIZE_MAX);
  return true;
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_BENCH_BULK_CHOICE_H_
