// The layout of the program's data folder: every file the program keeps
// lives in "Harmovanta" inside the user's local application-data folder.
//
// These names are the one place the layout is written down. At start the
// program entry builds the paths from them and stores them as settings;
// every other part finds its files through those settings.
//
// Thread safety: the functions may be called from any thread.
#ifndef HARMOVANTA_CORE2_UTILS_DATA_FOLDER_H_
#define HARMOVANTA_CORE2_UTILS_DATA_FOLDER_H_

#include <boost/filesystem/path.hpp>

namespace core2 {
namespace data_folder {

// The data folder itself, inside the local application-data folder.
constexpr const char* name = "Harmovanta";

// Members of the data folder.
constexpr const char* artworks_dir = "artworks";  // artwork images
constexpr const char* search_dir = "search";      // search index files
constexpr const char* identify_dir = "identify";  // recordings to identify
constexpr const char* cache_dir = "cache";        // files exchanged with peers
constexpr const char* crash_dir = "crash";        // crash dumps to upload
constexpr const char* mood_map_file = "moodmap";
constexpr const char* database_file = "harmovanta.db";

// The search index file inside search_dir.
constexpr const char* search_index_file = "fuzzy.dat";

// The log files that "--redirect-output" writes in the data folder.
constexpr const char* info_log_file = "Harmovanta.log";
constexpr const char* error_log_file = "Harmovanta.err";

// The data folder: the local application-data folder joined with `name`.
boost::filesystem::path path();

// Creates `root` and its sub-folders, in the order root, artworks, search,
// identify, cache, crash. Errors are ignored (an existing folder is fine);
// the parts that use a folder report failures on their own files later.
void create(const boost::filesystem::path& root);

}  // namespace data_folder
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_DATA_FOLDER_H_
