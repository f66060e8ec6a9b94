// library_fill: opens or creates the library in a data folder exactly as
// the program does (the data folder's members, the memory-only start-up
// settings, then core2::dbo_manager) and adds N made-up songs with their
// artists, albums, genres and artworks, printing the time of each phase.
// The file it leaves can be looked at with the sqlite3 shell.
//
//   library_fill <data folder> <N>
//
// Exit status: 0 when every phase succeeded, 1 otherwise, 2 for bad
// arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <boost/filesystem/path.hpp>

#include "core/bench/start_up_values.h"
#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/bench/bench_support.h"
#include "utils/data_folder.h"

namespace {

using clock_type = std::chrono::steady_clock;

using core2::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
  if (argc != 3 || end == argv[2] || *end != '\0' || count < 0 || count > 10000000) {
    std::fprintf(stderr, "usage: %s <data folder> <number of songs, 0 to 10000000>\n", argv[0]);
    return 2;
  }
  const boost::filesystem::path root(argv[1]);
  core2::data_folder::create(root);
  core2::bench::store_start_up_values(root);

  auto start = clock_type::now();
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  std::printf("open or create the library: %.3f s\n", seconds_since(start));

  start = clock_type::now();
  core2::bench::library_refs refs;
  const core2::bench::library_shape shape(static_cast<int>(count));
  if (!core2::bench::make_references(db, shape, false, refs)) {
    std::fprintf(stderr, "artists, albums, genres and artworks: failed\n");
    return 1;
  }
  std::printf("%d artists, %d albums, %d genres in %d sets, %d artworks: %.3f s\n", shape.artists,
              shape.albums, shape.genres, shape.genre_sets, shape.albums, seconds_since(start));

  start = clock_type::now();
  const std::string run = "run-" + std::to_string(std::time(nullptr));
  if (!core2::bench::insert_songs(db, refs, run, 0, static_cast<int>(count), 100)) {
    std::fprintf(stderr, "songs: failed\n");
    return 1;
  }
  const double song_seconds = seconds_since(start);
  std::printf("%ld songs in transactions of 100: %.3f s (%.1f us a song)\n", count, song_seconds,
              count > 0 ? song_seconds * 1e6 / static_cast<double>(count) : 0.0);

  std::int64_t songs = 0;
  const orm::query_result counted = db.select_first_int64("SELECT count(*) FROM songs", songs);
  if (!counted) {
    std::fprintf(stderr, "songs: not counted: %s\n", counted.status().to_string().c_str());
    return 1;
  }
  std::printf(
      "the library %s now holds %lld songs (song_count %s)\n",
      (root / core2::data_folder::database_file).c_str(), static_cast<long long>(songs),
      core2::settings_store::instance().get_string(core2::settings_keys::song_count).c_str());
  return 0;
}
