/*
 * Cleans a folder in two passes: the first lists the regular files with a known extension, the
 * second removes them and counts.
 */
#include "p2p/transfer_files.h"

#include <vector>

#include <boost/filesystem.hpp>

namespace core2 {
namespace {

bool is_transfer_file(const boost::filesystem::path& file) {
  // The extension starts at the last dot: "peer_1.db-wal" gives ".db-wal".
  const std::string extension = file.extension().string();
  for (const char* e : {".db-shm", ".db-wal", ".db", ".send", ".song"})
    if (extension == e) return true;
  return false;
}

}  // namespace

int delete_transfer_files(const std::string& folder) {
  // An unset folder must not turn into the working directory.
  if (folder.empty()) return 0;
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  std::vector<fs::path> doomed;
  // A folder that cannot be opened sets `error`, so the loop never runs and the result is 0.
  for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end;
       it.increment(error)) {
    // symlink_status does not follow links, so a link to a matching file stays.
    if (fs::is_regular_file(it->symlink_status()) && is_transfer_file(it->path()))
      doomed.push_back(it->path());
  }
  int deleted = 0;
  for (const fs::path& file : doomed) {
    boost::system::error_code ignored;
    if (fs::remove(file, ignored)) ++deleted;
  }
  return deleted;
}

}  // namespace core2
