// What the library benchmarks share beside their report line: a data
// folder that the settings point at, and the lists a busy desktop keeps
// open over a synthetic library.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_LIBRARY_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_LIBRARY_H_

#include <memory>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/bench/synthetic_library.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/collections_manager.h"
#include "utils/data_folder.h"

namespace core2 {
namespace bench {

// Creates the data folder's members under `root` and points the database
// and search-index settings at them (memory only).
inline void use_data_folder(const boost::filesystem::path& root) {
  data_folder::create(root);
  settings_store& s = settings_store::instance();
  s.set_string(settings_keys::harmovanta_path, root.string(), false);
  s.set_string(settings_keys::db_file_name, (root / data_folder::database_file).string(), false);
  s.set_string(settings_keys::fuzzy_search_directory, (root / data_folder::search_dir).string(),
               false);
  s.set_string(settings_keys::fuzzy_search_filename, data_folder::search_index_file, false);
}

// Appends to `open` the lists beside all songs and all albums: artists,
// genres, playlists, the songs of an album and of an artist, and the
// albums of that artist.
inline void open_more_lists(collections_manager& library, const library_refs& refs,
                            std::vector<std::unique_ptr<cached_collection_base>>& open) {
  open.push_back(library.artists(mode_every_row));
  open.push_back(library.genres(mode_every_row));
  open.push_back(library.playlists(1, true));
  open.push_back(library.songs_by_album(refs.albums[5].album_id, mode_every_row));
  open.push_back(library.songs_by_artist(refs.artists[3].artist_id, mode_every_row));
  open.push_back(library.albums_by_artist(refs.artists[3].artist_id, mode_every_row));
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_LIBRARY_H_
