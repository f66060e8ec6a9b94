// core2::import_mutex: the one process-wide lock that keeps a directory
// import and a database merge from writing the library at the same time.
//
// The directory importer's worker holds it for its whole run; the merge
// holds it while it writes the library. It is not recursive.
//
// Threads: any thread may lock it; it exists from its first use to exit.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORT_MUTEX_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORT_MUTEX_H_

#include <mutex>

namespace core2 {

std::mutex& import_mutex();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORT_MUTEX_H_
