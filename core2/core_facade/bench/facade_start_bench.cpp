// facade_start_bench: the core's start on a library of 50,000 songs (a
// trusted device with a logged-in account: construction, then start),
// against opening the same library with one plain connection and counting
// its songs. Goal: at most 300 ms. Also prints the shut-down.
//
//   facade_start_bench [songs]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace keys = core2::settings_keys;

using core2::bench::milliseconds_since;

// In a process of its own, so that this one starts cold: the library with
// its songs and a trusted, logged-in device.
bool fill(const std::string& file, int songs) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    core2::settings_store& s = core2::settings_store::instance();
    s.set_string(keys::db_file_name, file, false);
    orm::dbo& db = core2::dbo_manager::instance().dbo();
    core2::bench::library_refs refs;
    bool ok = core2::bench::make_references(db, core2::bench::library_shape(songs), false, refs) &&
              core2::bench::insert_songs(db, refs, "start", 0, songs, 1000);
    ok = ok && s.set_string(keys::user_id, "U-bench", true) &&
         s.set_bool(keys::is_trusted, true, true) &&
         s.set_bool(keys::is_logged_account, true, true);
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 50000;
  if (songs <= 0) return 2;
  core2::testing::temp_dir dir;
  const std::string file = dir.file("harmovanta.db");
  if (!fill(file, songs)) {
    std::fprintf(stderr, "filling the library failed\n");
    return 1;
  }

  auto start = clock_type::now();
  sqlite3* plain = nullptr;
  long long counted = -1;
  if (sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(plain, "SELECT COUNT(*) FROM songs", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
      counted = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
  }
  sqlite3_close(plain);
  const double baseline = milliseconds_since(start);

  core2::settings_store::instance().set_string(keys::db_file_name, file, false);
  start = clock_type::now();
  core2::core_facade& core = core2::core_facade::instance();
  const double constructed = milliseconds_since(start);
  core.start(true);
  const double started = milliseconds_since(start);
  const bool logged_in = core.is_logged_in();
  start = clock_type::now();
  core.shutdown();
  const double stopped = milliseconds_since(start);

  std::printf("%lld songs, logged in: %s\n", counted, logged_in ? "yes" : "no");
  std::printf("baseline (open + count):  %8.2f ms\n", baseline);
  std::printf("facade construction:      %8.2f ms\n", constructed);
  std::printf("construction + start:     %8.2f ms  (%.1f x baseline; goal <= 300 ms)\n", started,
              baseline > 0 ? started / baseline : 0.0);
  std::printf("shut-down:                %8.2f ms\n", stopped);
  return counted == songs && logged_in && started <= 300.0 ? 0 : 1;
}
