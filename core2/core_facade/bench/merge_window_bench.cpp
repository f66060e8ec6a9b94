// merge_window_bench: the window moves of an open song list while another
// device's library is merged into this one, as the user lives a first sync:
// a library of 10,000 songs of its own, with 8 lists open and a view that
// scrolls through all songs, merges the full copy of a 20,000-song library
// (the merge, then its follow-ups: the search index rebuilt and the lists
// told that the library changed).
//
//   window move   the time from a view's request of a row outside its
//                 window until the row can be read. Goal during the merge:
//                 p99 at most 10 ms, as during an import. Baseline: the
//                 same moves on the quiet library before the merge.
//
// The merge runs on a thread of its own with its own connection, as on the
// async queue; the diff file is written before the clock starts.
//
//   merge_window_bench [songs of the peer [songs of this library]]
//
// Exit status 1 when the goal is missed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "music_library/bench/bench_library.h"
#include "music_library/bench/bench_report.h"
#include "music_library/bench/window_moves.h"
#include "music_library/collection_refresh.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/db_diff.h"
#include "synchronization/db_merger.h"
#include "synchronization/received_database.h"
#include "synchronization/synchronization_manager.h"
#include "synchronization/tests/sync_device.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using bench::clock_type;
using bench::milliseconds_since;
using bench::percentile;

// The peer's library: `count` songs with web-service ids, unlike this
// library's in their content hashes.
bool fill_peer(testing::sync_device& peer, int count) {
  bench::library_refs refs;
  return bench::make_references(peer.db(), bench::library_shape(count), false, refs) &&
         bench::insert_songs(peer.db(), refs, "peer", 1000000, count, 1000) &&
         peer.db().exec(
             "UPDATE songs SET song_server_id = printf('00000000%08x000000000000%04x', song_id, "
             "256 + song_id % 500)");
}

int run(int peer_songs, int own_songs) {
  testing::temp_dir dir;
  bench::use_data_folder(dir.path());

  auto start = clock_type::now();
  const std::string diff = (dir.path() / "peer.send").string();
  {
    testing::sync_device peer((dir.path() / "peer.db").string(), "bench-peer-device");
    if (!fill_peer(peer, peer_songs) || db_diff(peer.db(), diff, 0, false) != 1) {
      std::fprintf(stderr, "merge_window_bench: cannot make the peer's library\n");
      return 2;
    }
  }
  orm::dbo& db = dbo_manager::instance().dbo();
  bench::library_refs refs;
  if (!bench::make_references(db, bench::library_shape(own_songs), false, refs) ||
      !bench::insert_songs(db, refs, "own", 0, own_songs, 1000)) {
    std::fprintf(stderr, "merge_window_bench: cannot fill the library\n");
    return 2;
  }
  std::printf("peer's library of %d songs and its full copy, this library of %d: %.0f ms\n",
              peer_songs, own_songs, milliseconds_since(start));

  collections_manager& library = collections_manager::instance();
  fuzzy_manager& index = fuzzy_manager::instance();
  index.rebuild();
  index.wait_until_idle(std::chrono::minutes(5));
  std::unique_ptr<song_collection> songs = library.all_songs(mode_every_row);
  std::vector<std::unique_ptr<cached_collection_base>> open;
  open.push_back(library.albums(mode_every_row));
  bench::open_more_lists(library, refs, open);
  collection_refresh::instance().wait_until_idle(std::chrono::minutes(1));

  bench::window_scroller view(*songs);
  const std::vector<double> quiet = view.run_for(std::chrono::seconds(2));

  // The merge and its follow-ups, as the merge command runs them.
  std::atomic<bool> done{false};
  std::vector<double> busy;
  std::thread scrolling([&] { busy = view.run(done); });
  double merge_ms = 0;
  merge_summary summary;
  bool merged = false;
  start = clock_type::now();
  std::thread merging([&] {
    {
      received_database src(diff, false);
      db_merger merger(src, dbo_manager::instance().dbo(), std::nullopt, false);
      merged = merger.run() && merger.complete();
      summary = merger.summary();
    }
    merge_ms = milliseconds_since(start);
    index.stop();
    index.rebuild();
    synchronization_manager::instance().notify_library_changed();
  });
  merging.join();
  collection_refresh::instance().wait_until_idle(std::chrono::minutes(1));
  const double whole_ms = milliseconds_since(start);
  done = true;
  scrolling.join();
  index.wait_until_idle(std::chrono::minutes(5));

  const std::uint32_t expected = static_cast<std::uint32_t>(peer_songs + own_songs);
  std::printf("merge of %d songs (%d added): %.0f ms; to the lists' refresh: %.0f ms\n", peer_songs,
              summary.songs_added, merge_ms, whole_ms);
  std::printf(
      "window moves: %zu quiet (p50 %.2f ms), %zu during the merge (p50 %.2f ms, max %.2f ms)\n",
      quiet.size(), percentile(quiet, 0.5), busy.size(), percentile(busy, 0.5),
      percentile(busy, 1.0));
  bool ok = bench::report("window move p99 during merge", percentile(busy, 0.99),
                          percentile(quiet, 0.99), 10);
  if (!merged || songs->count() != expected) {
    std::printf("the merge failed or the song list holds %u songs, not %u\n", songs->count(),
                expected);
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

int main(int argc, char** argv) {
  const int peer = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int own = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (peer <= 0 || own <= 0) {
    std::fprintf(stderr, "usage: %s [songs of the peer [songs of this library]]\n", argv[0]);
    return 2;
  }
  return core2::run(peer, own);
}
