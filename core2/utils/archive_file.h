// Files that hold one Boost.Serialization binary archive (the mood map, the
// scrobble queue): read whole through the bounded archive reader, and
// replaced through a temporary file and a rename so that a failed write
// leaves the previous file whole.
//
//   read_archive_file(path, max_bytes, [&](bounded_iarchive& a) { a >> x; });
//   std::string error;
//   if (!replace_file(path, bytes, &error)) write_error_log("%s", error.c_str());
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

// Writes `bytes` to `path` + ".tmp" and renames that over `path`. False
// (and why in `error`) when the temporary file cannot be written or the
// rename fails; `path` is then as it was.
bool replace_file(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_ARCHIVE_FILE_H_
