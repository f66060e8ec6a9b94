// The start-up settings that the program entry stores, memory only, for a
// data folder, for the developer tools that open a library as the program
// does.
#ifndef HARMOVANTA_CORE2_CORE_BENCH_START_UP_VALUES_H_
#define HARMOVANTA_CORE2_CORE_BENCH_START_UP_VALUES_H_

#include <boost/filesystem/path.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/data_folder.h"

namespace core2 {
namespace bench {

inline void store_start_up_values(const boost::filesystem::path& root) {
  namespace keys = core2::settings_keys;
  namespace folder = core2::data_folder;
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::harmovanta_path, root.string(), false);
  s.set_string(keys::db_file_name, (root / folder::database_file).string(), false);
  s.set_string(keys::mood_map_file, (root / folder::mood_map_file).string(), false);
  s.set_string(keys::artworks_path, (root / folder::artworks_dir).string(), false);
  s.set_string(keys::fuzzy_search_directory, (root / folder::search_dir).string(), false);
  s.set_string(keys::fuzzy_search_filename, folder::search_index_file, false);
  s.set_string(keys::identify_path, (root / folder::identify_dir).string(), false);
  s.set_string(keys::p2p_path, (root / folder::cache_dir).string(), false);
  s.set_string(keys::crash_path, (root / folder::crash_dir).string(), false);
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_BENCH_START_UP_VALUES_H_
