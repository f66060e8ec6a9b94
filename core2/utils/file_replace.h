// Replacing a file whole: readers see the old file or the new one, never a
// part, and after a crash or a power cut the new file is either complete
// on the disk or not there.
//
//   std::string error;
//   if (!replace_file(path, path + ".tmp", bytes.data(), bytes.size(), error))
//     write_error_log("...: %s", error.c_str());
//
// The bytes go to `temporary` (a path in the same folder as `path`), are
// synced to the disk (fsync) and the temporary file is renamed over
// `path`; the folder is synced after the rename. On any failure the
// temporary file is removed, `path` keeps what it held, and `error` says
// which step failed and why.
//
// With `sync` false neither the file nor the folder is synced: a writer of
// many small files syncs their file system once (syncfs) before anything
// durable names them; until then a power cut may leave the name with fewer
// bytes.
//
// Thread safety: callers that may write the same temporary path at once
// must serialise themselves (or use distinct temporary names).
#ifndef HARMOVANTA_CORE2_UTILS_FILE_REPLACE_H_
#define HARMOVANTA_CORE2_UTILS_FILE_REPLACE_H_

#include <cstddef>
#include <string>

namespace core2 {

bool replace_file(const std::string& path, const std::string& temporary, const char* data,
                  std::size_t size, std::string& error, bool sync = true);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_FILE_REPLACE_H_
