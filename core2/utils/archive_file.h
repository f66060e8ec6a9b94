// Files that hold one Boost.Serialization binary archive (the mood map, the
// scrobble queue) are read whole through the bounded archive reader (and
// written with utils/file_replace.h).
//
//   read_archive_file(path, max_bytes, [&](bounded_iarchive& a) { a >> x; });
//
// Threads: free functions; callers serialise access to one file.
#ifndef HARMOVANTA_CORE2_UTILS_ARCHIVE_FILE_H_
#define HARMOVANTA_CORE2_UTILS_ARCHIVE_FILE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "utils/bounded_iarchive.h"

namespace core2 {

// Reads the file at `path` (at most `max_bytes`) and runs `load` on an
// archive over its bytes. Throws std::exception when the file cannot be
// read, is larger, is no archive of this library version or `load` fails.
void read_archive_file(const std::string& path, std::uintmax_t max_bytes,
                       const std::function<void(bounded_iarchive&)>& load);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_ARCHIVE_FILE_H_
