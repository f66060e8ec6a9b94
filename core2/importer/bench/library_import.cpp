// library_import: imports a music folder into the library of a data folder
// through the importer manager and the directory importer, exactly as the
// program does at start, showing progress while it runs.
//
//   library_import <data folder> <music folder>
//
// It prints done(songs queued, files examined), the songs in the library
// and the time taken. Run again on the same folders, it is the rescan of
// an unchanged library. The supported extensions and the name of the
// Recently Added playlist are the program's defaults unless the library
// stores its own.
//
// Exit status: 0 once the import ended, 2 for bad arguments.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "communication/communication_manager.h"
#include "core/bench/start_up_values.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "utils/data_folder.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char kDefaultExtensions[] =
    ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape";

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void default_if_unset(const char* key, const char* value) {
  core2::settings_store& s = core2::settings_store::instance();
  if (s.get_string(key).empty()) s.set_string(key, value, false);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  if (argc != 3 || !fs::is_directory(argv[2], ec)) {
    std::fprintf(stderr, "usage: %s <data folder> <music folder (an existing folder)>\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  const std::string music = fs::absolute(argv[2]).lexically_normal().string();
  core2::data_folder::create(root);
  core2::bench::store_start_up_values(root);
  core2::dbo_manager::instance().dbo();  // opens or creates the library
  default_if_unset(core2::settings_keys::supported_extensions, kDefaultExtensions);
  default_if_unset(core2::settings_keys::recently_added_playlist_name, "Recently Added");

  std::atomic<int> batches{0};
  std::atomic<bool> finished{false};
  std::atomic<int> queued{0}, examined{0};
  std::atomic<double> took{0};
  const auto start = clock_type::now();

  core2::importer_manager& manager = core2::importer_manager::instance();
  manager.activate_importer(core2::iidDirectory);
  manager.add_source(core2::iidDirectory,
                     std::unique_ptr<core2::media_source>(
                         new core2::directories_tree_source({music}, 100, {})));
  manager.start_importer(
      core2::iidDirectory, [&](int) { ++batches; },
      [&](int q, int e) {
        took = seconds_since(start);
        queued = q;
        examined = e;
        finished = true;
      });

  while (!finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("\r%.1f s: %d batches of up to 100 songs written", seconds_since(start),
                batches.load());
    std::fflush(stdout);
  }
  std::printf("\n");

  manager.shutdown();
  core2::async_queue::instance().stop();
  core2::communication_manager::instance().stop();

  std::int64_t songs = 0;
  core2::dbo_manager::instance().dbo().select_first_int64("SELECT COUNT(*) FROM songs", songs);
  std::printf("done(%d, %d) in %.3f s; the library %s holds %lld songs\n", queued.load(),
              examined.load(), took.load(), (root / core2::data_folder::database_file).c_str(),
              static_cast<long long>(songs));
  return 0;
}
