// The change burst of an import into a large library, as the user lives it:
// 10,000 songs arrive in batches of 100 (each written in its own
// transaction and followed by the library-changed signal, as the import's
// batch commands do) into a library of 100,000 songs while 8 lists are
// open and a view scrolls through all songs. At the end the import's finish
// stops the search-index build and asks for a new one.
//
//   window move   the time from a view's request of a row outside its
//                 window until the row can be read. Goal during the
//                 import: p99 at most 10 ms. Baseline: the same moves on
//                 the quiet library before the import.
//   index current the time from the import's end until the search index
//                 holds the last imported song. Goal: at most 2 s.
//                 Baseline: one build of the whole index on the quiet
//                 library.
//
// The batches here are written from memory, without reading any file, so
// the burst is denser than a real import's. The program prints the figures
// and exits with status 1 when a goal is missed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/bench/bench_library.h"
#include "music_library/bench/bench_report.h"
#include "music_library/bench/window_moves.h"
#include "music_library/collection_refresh.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/synchronization_manager.h"
#include "utils/data_folder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using bench::clock_type;
using bench::milliseconds_since;

constexpr int kLibrary = 100000;
constexpr int kImported = 10000;
constexpr int kBatch = 100;

using bench::percentile;

bool index_holds(const std::string& word) {
  fuzzy_manager& index = fuzzy_manager::instance();
  index.open();
  search_result_t codes;
  search_result_by_type_t by_kind;
  const int hits = index.search(word, codes, by_kind, 1);
  index.close();
  return hits > 0;
}

int run() {
  testing::temp_dir dir;
  bench::use_data_folder(dir.path());

  orm::dbo& db = dbo_manager::instance().dbo();
  bench::library_refs refs;
  auto start = clock_type::now();
  if (!bench::make_references(db, bench::library_shape(kLibrary), true, refs) ||
      !bench::insert_songs(db, refs, "library", 0, kLibrary, 1000)) {
    std::fprintf(stderr, "import_burst_bench: cannot fill the library\n");
    return 2;
  }
  std::printf("library of %d songs filled in %.0f ms\n", kLibrary, milliseconds_since(start));

  collections_manager& library = collections_manager::instance();
  fuzzy_manager& index = fuzzy_manager::instance();
  start = clock_type::now();
  index.rebuild();
  index.wait_until_idle(std::chrono::minutes(5));
  const double quiet_build = milliseconds_since(start);

  std::unique_ptr<song_collection> songs = library.all_songs(mode_every_row);
  std::vector<std::unique_ptr<cached_collection_base>> open;
  open.push_back(library.albums(mode_every_row));
  bench::open_more_lists(library, refs, open);
  collection_refresh::instance().wait_until_idle(std::chrono::minutes(1));

  bench::window_scroller view(*songs);
  // Quiet: the same moves for two seconds without an import.
  const std::vector<double> quiet = view.run_for(std::chrono::seconds(2));

  // The import.
  std::atomic<bool> done{false};
  std::vector<double> busy;
  std::thread scrolling([&] { busy = view.run(done); });
  const unsigned builds_before = index.builds_started();
  start = clock_type::now();
  bool written = true;
  for (int first = 0; first < kImported && written; first += kBatch) {
    written = bench::insert_songs(db, refs, "import", kLibrary + first, kBatch, kBatch);
    if (first + kBatch >= kImported) {
      // A title no other song has, to find in the index afterwards.
      written = written && db.exec(
                               "UPDATE songs SET song_title = 'Zyxwvut' WHERE song_id = (SELECT "
                               "MAX(song_id) FROM songs)");
    }
    synchronization_manager::instance().notify_library_changed();
  }
  const double import_ms = milliseconds_since(start);
  done = true;
  scrolling.join();
  if (!written) {
    std::fprintf(stderr, "import_burst_bench: an import batch failed\n");
    return 2;
  }
  // The import's finish: stop the build in progress and build again.
  const auto import_end = clock_type::now();
  index.stop();
  index.rebuild();
  index.wait_until_idle(std::chrono::minutes(5));
  const double current_ms = milliseconds_since(import_end);
  const unsigned builds = index.builds_started() - builds_before;
  collection_refresh::instance().wait_until_idle(std::chrono::minutes(1));
  const bool found = index_holds("zyxwvut") && songs->count() == kLibrary + kImported;

  std::printf("import of %d songs in batches of %d with 8 lists open: %.0f ms, %u index builds\n",
              kImported, kBatch, import_ms, builds);
  std::printf(
      "window moves: %zu quiet (p50 %.2f ms), %zu during the import (p50 %.2f ms, max %.2f "
      "ms)\n",
      quiet.size(), percentile(quiet, 0.5), busy.size(), percentile(busy, 0.5),
      percentile(busy, 1.0));
  bool ok = bench::report("window move p99 during import", percentile(busy, 0.99),
                          percentile(quiet, 0.99), 10);
  ok &= bench::report("index current after import", current_ms, quiet_build, 2000);
  if (!found) {
    std::printf("the index or the song list misses the imported songs\n");
    ok = false;
  }
  open.clear();
  songs.reset();
  library.stop();
  index.stop();
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace core2

int main() { return core2::run(); }
