// library_import: imports a music folder into the library of a data folder
// the way the program does at start: the data folder's members are laid
// out and named with absolute paths, the file cleaner is the library
// cleaner's handler, the core facade opens the library and creates the
// core services, the directory importer walks the folder through the
// importer manager, and the import's follow-up work (the end of its
// uploads, the library clean-up, the search index) runs to its end before
// the core is shut down. It sends nothing to the web service (no start-up
// login) and shows progress while it runs.
//
//   library_import <data folder> <music folder>
//   HV_IMPORT_PER_ROW=1 library_import ...   every song stored through the
//                                            per-row insert triggers
//
// It prints done(songs queued, files examined), the songs in the library
// and the time taken. Run again on the same folders, it is the rescan of
// an unchanged library. The supported extensions are the program's
// defaults unless the library stores its own.
//
// Songs it read but could not store (a full disk, a write error) are
// printed as the import's failure.
//
// Exit status: 0 once the import and its follow-up ended, 1 when songs
// could not be stored, 2 for bad arguments.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "core/bench/start_up_values.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/cleaner.h"
#include "core_facade/core_facade.h"
#include "core_facade/file_cleaner.h"
#include "importer/bench/bulk_choice.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/synchronization_manager.h"
#include "utils/bench/bench_support.h"
#include "utils/data_folder.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char kDefaultExtensions[] =
    ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape";

using core2::bench::seconds_since;

void default_if_unset(const char* key, const char* value) {
  core2::settings_store& s = core2::settings_store::instance();
  if (s.get_string(key).empty()) s.set_string(key, value, false);
}

// The import's follow-up has ended once the library clean-up gave the
// import's sync blocker back and no search-index build runs.
bool follow_up_ended() {
  return core2::synchronization_manager::instance().is_sync_allowed() &&
         core2::cleaner::instance().is_idle() &&
         core2::fuzzy_manager::instance().wait_until_idle(std::chrono::milliseconds(0));
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  if (argc != 3 || !fs::is_directory(argv[2], ec)) {
    std::fprintf(stderr, "usage: %s <data folder> <music folder (an existing folder)>\n", argv[0]);
    return 2;
  }
  const auto start = clock_type::now();
  core2::bench::per_row_from_environment();
  // Every member of the data folder is named by an absolute path, as the
  // program names them (a relative artworks folder gets no covers).
  const fs::path root = fs::absolute(argv[1]).lexically_normal();
  const std::string music = fs::absolute(argv[2]).lexically_normal().string();
  core2::data_folder::create(root);
  core2::bench::store_start_up_values(root);
  // The program entry registers the file cleaner before the core exists.
  static core2::file_cleaner files;
  static const core2::cleaner::handler_registration files_registered(files);
  core2::core_facade& core = core2::core_facade::instance();
  default_if_unset(core2::settings_keys::supported_extensions, kDefaultExtensions);

  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::atomic<int> batches{0};
  std::atomic<int> not_stored{0};
  int queued = 0, examined = 0;
  double took = 0;

  core2::importer_manager& manager = core2::importer_manager::instance();
  boost::signals2::scoped_connection failures =
      manager.connect_import_failed([&](int count) { not_stored += count; });
  manager.activate_importer(core2::iidDirectory);
  manager.add_source(
      core2::iidDirectory,
      std::unique_ptr<core2::media_source>(new core2::directories_tree_source({music}, 100, {})));
  manager.start_importer(
      core2::iidDirectory, [&](int) { ++batches; },
      [&](int q, int e) {
        std::lock_guard<std::mutex> hold(lock);
        took = seconds_since(start);
        queued = q;
        examined = e;
        finished = true;
        ended.notify_all();
      });

  {
    std::unique_lock<std::mutex> hold(lock);
    while (!ended.wait_for(hold, std::chrono::milliseconds(250), [&] { return finished; })) {
      std::printf("\r%.1f s: %d batches of up to 100 songs written", seconds_since(start),
                  batches.load());
      std::fflush(stdout);
    }
  }
  if (batches > 0) std::printf("\n");
  while (!follow_up_ended()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  core.shutdown();

  std::int64_t songs = -1;  // printed as it is when the count fails
  orm::ignore(
      core2::dbo_manager::instance().dbo().select_first_int64("SELECT COUNT(*) FROM songs", songs),
      "-1 is printed");
  std::printf(
      "done(%d, %d) in %.3f s (%.3f s with the clean-up and the index); the library %s "
      "holds %lld songs\n",
      queued, examined, took, seconds_since(start),
      (root / core2::data_folder::database_file).c_str(), static_cast<long long>(songs));
  if (not_stored > 0) {
    std::fprintf(stderr, "import failed: %d songs could not be stored (is the disk full?)\n",
                 not_stored.load());
    return 1;
  }
  return 0;
}
