// cleaner_bench: a clean-up of a library of 100,000 local songs whose files
// all exist (the common case: nothing to clean), against a plain status
// query of the same files. Goal: at most 5 s and 50 MB more memory.
//
//   cleaner_bench [songs]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/cleaner.h"
#include "core_facade/file_cleaner.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

using core2::bench::seconds_since;

}  // namespace

// Exits with 0 when the goals are met, 1 when they are missed or the set-up fails, and 2 for a
// count that is not positive. Text that is not a number ends there too, since atoi gives 0 for it.
int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (songs <= 0) return 2;
  core2::testing::temp_dir dir;
  const std::string music = dir.file("music");
  // One folder for each 1000 songs, the last one possibly part full: 100000 songs give folders 0
  // to 99, 1001 songs give 0 and 1. The number is joined straight to the path, so these are
  // siblings named music0, music1 and so on.
  for (int folder = 0; folder <= (songs - 1) / 1000; ++folder)
    ::mkdir((music + std::to_string(folder)).c_str(), 0700);
  std::vector<std::string> paths;
  paths.reserve(songs);
  for (int i = 0; i < songs; ++i) {
    paths.push_back(music + std::to_string(i / 1000) + "/song " + std::to_string(i) + ".mp3");
    std::ofstream(paths.back()) << "x";
  }

  // Set before the database is first asked for below, so that the library lies in the temporary
  // folder.
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  // The names must match the files written above character for character, or the status query
  // finds nothing: row 1234 becomes music1/song 1234.mp3 through the same integer division. The
  // recursion stops at songs - 1, which gives exactly `songs` rows.
  const orm::status filled =
      db.run({"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO songs (song_filename, song_server_id, song_content_hash) SELECT ? || "
              "(i / 1000) || '/song ' || i || '.mp3', 'srv' || i, 7 FROM n",
              {songs - 1, music}});
  if (!filled) {
    std::fprintf(stderr, "filling the library failed (%d)\n", filled.code());
    return 1;
  }
  paths.clear();
  paths.shrink_to_fit();

  // Baseline: read the file names and query each file's status.
  auto start = clock_type::now();
  std::vector<std::string> names;
  const orm::query_result named = db.select_strings(
      "SELECT song_filename FROM songs WHERE song_sp_id IS NULL ORDER BY song_id", names);
  if (!named) {
    std::fprintf(stderr, "the file names were not read: %s\n", named.status().to_string().c_str());
    return 1;
  }
  int present = 0;
  struct stat st;
  for (const std::string& name : names) present += ::stat(name.c_str(), &st) == 0;
  const double baseline = seconds_since(start);
  // Dropped before the memory measurement begins, so that the baseline's list is not held during
  // the clean-up.
  names.clear();
  names.shrink_to_fit();

  // Declared before its registration, so it is destroyed after it.
  core2::file_cleaner files;
  const core2::cleaner::handler_registration files_registered(files);
  core2::sync_blocker(core2::sync_blocker::taking::always).leave_to_pass();
  core2::bench::peak_memory memory;
  start = clock_type::now();
  core2::cleaner::instance().start(core2::didDefault);
  // The polling can add a millisecond or so to the measured time.
  while (!core2::cleaner::instance().is_idle())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double cleaned = seconds_since(start);
  const double rise = memory.rise_mb();
  core2::cleaner::instance().stop();

  std::int64_t left = -1;  // printed and checked as it is when the count fails
  orm::ignore(db.select_first_int64("SELECT COUNT(*) FROM songs", left), "-1 fails the check");
  std::printf("%d songs, %d files present, %lld songs left\n", songs, present,
              static_cast<long long>(left));
  std::printf("baseline (names + stat):  %.3f s\n", baseline);
  std::printf("clean-up:                 %.3f s  (%.2f x baseline; goal <= 5 s)\n", cleaned,
              baseline > 0 ? cleaned / baseline : 0.0);
  std::printf("clean-up peak memory:     %+.1f MB (goal <= 50 MB)\n", rise);
  // One lost row fails the run, while the baseline and the count of present files are only
  // printed.
  return left == songs && cleaned <= 5.0 && rise <= 50.0 ? 0 : 1;
}
