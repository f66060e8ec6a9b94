/*
 * Computes where the data folder lies and, as a separate step, makes it on disk.
 */
#include "utils/data_folder.h"

#include <boost/filesystem/operations.hpp>

#include "utils/user_folders.h"

namespace core2 {
namespace data_folder {
namespace fs = boost::filesystem;

fs::path path() {
  fs::path local;
  get_local_app_data_dir(local);
  return local / name;
}

void create(const fs::path& root) {
  boost::system::error_code ignored;
  // Makes missing parents too; the create_directory calls below add just one level each.
  fs::create_directories(root, ignored);
  for (const char* member : {artworks_dir, search_dir, identify_dir, cache_dir, crash_dir}) {
    fs::create_directory(root / member, ignored);
  }
}

}  // namespace data_folder
}  // namespace core2
