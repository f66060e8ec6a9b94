/*
 * Answers both volume size queries by passing on the folder named in the settings.
 */
#include "core/cache_volume.h"

#include <boost/filesystem/path.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/user_folders.h"

namespace core2 {
namespace {

// Reads the setting on every call, so a changed path applies to the next query.
boost::filesystem::path cache_folder() {
  return boost::filesystem::path(settings_store::instance().get_string(settings_keys::p2p_path));
}

}  // namespace

std::uint64_t get_cache_volume_capacity() { return get_volume_capacity(cache_folder()); }

std::uint64_t get_cache_volume_available() { return get_volume_available(cache_folder()); }

}  // namespace core2
