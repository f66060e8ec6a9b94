// Speed goals of the directory import.
//
//   import_bench [N]   (N files, 10000 when not given)
//   HV_IMPORT_PER_ROW=1 import_bench [N]   the same with every song stored
//                      through the per-row insert triggers (large batches
//                      are stored in bulk otherwise), for a comparison
//   HV_IMPORT_RUNS=R   R runs of the first import (7 when not given, 3 to 15)
//   HV_IMPORT_BASELINE=<library_import of another build>   that tool's
//                      first import too, in every run, beside this build's
//                      (the tree before a change, in the same runs)
//
// Over the mixed corpus of N files (import_corpus.h: 11 formats by album,
// real JPEG covers in half the MP3 and AAC albums; made once under the
// build folder and reused, read once before the timings), in one run:
//   - first import as the user lives it: R runs, each timing back to back
//       loop:    the bare TagLib loop in this process: every file opened
//                with TagLib::FileRef (audio properties, Average), its
//                tag and length read, one after the other;
//       import:  the whole library_import process into a new data folder,
//                spawn to exit: the process's start, the core's start,
//                the import, its clean-up and search index, the
//                shut-down (and the baseline tool's the same way, the
//                order of the two alternating from run to run);
//     the run's ratio is loop / import (the import's share of the loop's
//     speed); the figure is the median of the R ratios, with the load
//     average. Goal at 10,000 files (or fewer): at least 0.75;
//   - first import in this process (the directory importer, start to
//     done; not a goal: it makes the library of the rescans);
//   - stat-only walk: the folders walked and every file stat'ed once (the
//     baseline of the rescan);
//   - unchanged rescan: goal at most 3 times the stat-only walk, and under
//     1 s at 50,000 files;
//   - 1%-touched rescan: every hundredth file's time moved on, re-read;
//   - zero-filled files: the first import of 100 songs, then of 100 other
//     songs among ten zero-filled 8 MB .mp3 files; goal: these cost less
//     than 1 s more.
// Exit status 1 when a goal is missed.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "core/bench/start_up_values.h"
#include "core/dbo_manager.h"
#include "importer/bench/bulk_choice.h"
#include "importer/bench/import_corpus.h"
#include "importer/bench/tool_process.h"
#include "importer/directory_importer.h"
#include "music_library/fuzzy_manager.h"
#include "utils/bench/bench_support.h"
#include "web_client/communication_manager.h"

namespace {

namespace fs = boost::filesystem;
using clock_type = std::chrono::steady_clock;

using core2::bench::raw_taglib_loop;
using core2::bench::read_every_file;
using core2::bench::seconds_since;

struct run_result {
  double seconds;
  int queued, examined;
};

run_result import_once(core2::directory_importer& imp, const std::string& music) {
  std::atomic<bool> done{false};
  run_result r{0, 0, 0};
  const auto start = clock_type::now();
  imp.set_callbacks({}, [&](int q, int e) {
    r.seconds = seconds_since(start);
    r.queued = q;
    r.examined = e;
    done = true;
  });
  imp.add_source(
      std::unique_ptr<core2::media_source>(new core2::directories_tree_source({music}, 100, {})));
  imp.start();
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The end of an import rebuilds the search index; let it finish first.
  core2::fuzzy_manager::instance().wait_until_idle(std::chrono::seconds(600));
  return r;
}

// The first import as the user's whole process against the bare loop, in
// `runs` runs; the median of the runs' ratios (0 when a run failed), and
// the baseline tool's likewise when there is one.
struct whole_process_figures {
  double ratio = 0, baseline_ratio = 0;
};

whole_process_figures whole_process_import(const std::vector<std::string>& paths,
                                           const fs::path& music, const fs::path& base, int count,
                                           int runs) {
  const std::string tool = core2::bench::library_import_tool(HV_LIBRARY_IMPORT_TOOL);
  const char* baseline_env = std::getenv("HV_IMPORT_BASELINE");
  const std::string baseline = baseline_env != nullptr ? baseline_env : "";
  const fs::path data = base / ("whole-" + std::to_string(count) + "-data");
  std::vector<double> loops, imports, baselines, ratios, baseline_ratios;
  const double load_before = core2::bench::load_average();
  for (int run = 0; run < runs; ++run) {
    const double loop = raw_taglib_loop(paths);
    double took = 0, base_took = 0;
    // The two tools take turns at going first.
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours = (turn == 0) == (run % 2 == 0);
      if (ours) {
        took = core2::bench::timed_first_import(tool, data, music, count);
      } else if (!baseline.empty()) {
        base_took = core2::bench::timed_first_import(baseline, data, music, count);
      }
    }
    if (took <= 0 || (!baseline.empty() && base_took <= 0)) return {};
    loops.push_back(loop);
    imports.push_back(took);
    ratios.push_back(loop / took);
    std::printf("run %d: bare loop %6.3f s, whole import %6.3f s, ratio %.2f", run + 1, loop, took,
                loop / took);
    if (!baseline.empty()) {
      baselines.push_back(base_took);
      baseline_ratios.push_back(loop / base_took);
      std::printf("; baseline %6.3f s, ratio %.2f", base_took, loop / base_took);
    }
    std::printf("\n");
  }
  whole_process_figures figures;
  figures.ratio = core2::bench::median(ratios);
  const auto range = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "first import, whole process: median ratio %.2f (%.2f to %.2f) of the bare loop's speed "
      "over %d runs (bare loop median %.3f s, import median %.3f s; load %.1f before, %.1f "
      "after) (goal >= 0.75 at 10,000 files)\n",
      figures.ratio, *range.first, *range.second, runs, core2::bench::median(loops),
      core2::bench::median(imports), load_before, core2::bench::load_average());
  if (!baseline.empty()) {
    figures.baseline_ratio = core2::bench::median(baseline_ratios);
    const auto base_range = std::minmax_element(baseline_ratios.begin(), baseline_ratios.end());
    std::printf("baseline %s: median ratio %.2f (%.2f to %.2f), import median %.3f s\n",
                baseline.c_str(), figures.baseline_ratio, *base_range.first, *base_range.second,
                core2::bench::median(baselines));
  }
  fs::remove_all(data);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  if (!core2::bench::corpus_size_argument(argc, argv, count)) return 2;
  const char* runs_env = std::getenv("HV_IMPORT_RUNS");
  const int runs = runs_env != nullptr ? std::atoi(runs_env) : 7;
  if (runs < 3 || runs > 15) {
    std::fprintf(stderr, "HV_IMPORT_RUNS: 3 to 15 runs\n");
    return 2;
  }
  const fs::path base = fs::path(HV_BENCH_CORPUS_DIR);
  const fs::path music = base / ("mixed-" + std::to_string(count));
  const std::vector<std::string> paths =
      core2::bench::make_mixed_corpus(music, count, HV_BENCH_DATA_DIR "/cover.jpg");
  if (static_cast<int>(paths.size()) != count) return 2;

  const fs::path data = base / ("import-" + std::to_string(count) + "-data");
  fs::remove_all(data);
  core2::data_folder::create(data);
  core2::bench::store_start_up_values(data);
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(core2::settings_keys::supported_extensions, core2::testing::kDefaultExtensions,
               false);
  s.set_string(core2::settings_keys::recently_added_playlist_name, "Recently Added", false);
  core2::dbo_manager::instance().dbo();
  if (core2::bench::per_row_from_environment())
    std::printf("every song through the per-row insert triggers\n");

  read_every_file(paths);
  const whole_process_figures whole = whole_process_import(paths, music, base, count, runs);
  const double first_ratio = whole.ratio;

  const double raw = raw_taglib_loop(paths);
  std::printf("raw TagLib loop:   %8.3f s  %8.0f files/s\n", raw, count / raw);
  core2::directory_importer imp;
  const run_result first = import_once(imp, music.string());
  std::printf("first import in this process: %8.3f s  %8.0f files/s  done(%d, %d)  %.0f%% of raw\n",
              first.seconds, count / first.seconds, first.queued, first.examined,
              100 * raw / first.seconds);

  int walked = 0;
  core2::bench::stat_only_walk(music, walked);  // warm
  const double walk = core2::bench::stat_only_walk(music, walked);
  std::printf("stat-only walk:    %8.3f s  (%d files)\n", walk, walked);

  const run_result rescan = import_once(imp, music.string());
  const double rescan_ratio = rescan.seconds / walk;
  std::printf("unchanged rescan:  %8.3f s  done(%d, %d)  %.2f x stat-only walk (goal <= 3)\n",
              rescan.seconds, rescan.queued, rescan.examined, rescan_ratio);

  for (std::size_t i = 0; i < paths.size(); i += 100) {
    struct stat st;
    if (::stat(paths[i].c_str(), &st) != 0) continue;
    struct utimbuf later {
      st.st_atime, st.st_mtime + 60
    };
    ::utime(paths[i].c_str(), &later);
  }
  const run_result touched = import_once(imp, music.string());
  std::printf("1%%-touched rescan: %8.3f s  done(%d, %d)\n", touched.seconds, touched.queued,
              touched.examined);

  // Zero-filled .mp3 files (an interrupted copy, a pre-allocated
  // download) among songs: 100 songs alone, then 100 other songs with ten
  // 8 MB files of zeros, each a first import.
  const std::vector<std::string> plain =
      core2::bench::make_import_corpus(base / "zeros-plain", 100);
  const std::vector<std::string> mixed =
      core2::bench::make_import_corpus(base / "zeros-mixed", 100);
  const std::vector<char> zeros(8 << 20, 0);
  for (int i = 0; i < 10; ++i) {
    const fs::path zero = base / "zeros-mixed" / ("zero" + std::to_string(i) + ".mp3");
    if (fs::exists(zero) && fs::file_size(zero) == zeros.size()) continue;
    std::FILE* f = std::fopen(zero.c_str(), "wb");
    if (f == nullptr) continue;
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  read_every_file(plain);
  read_every_file(mixed);
  const run_result without_zeros = import_once(imp, (base / "zeros-plain").string());
  const run_result with_zeros = import_once(imp, (base / "zeros-mixed").string());
  const double zeros_cost = with_zeros.seconds - without_zeros.seconds;
  std::printf(
      "100 songs:         %8.3f s  done(%d, %d)\n"
      "100 songs + 10 zero-filled 8 MB .mp3: %8.3f s  done(%d, %d)  %+.3f s (goal < 1 s)\n",
      without_zeros.seconds, without_zeros.queued, without_zeros.examined, with_zeros.seconds,
      with_zeros.queued, with_zeros.examined, zeros_cost);

  imp.stop();
  core2::async_queue::instance().stop();
  core2::communication_manager::instance().stop();

  // The first-import goal is set at 10,000 files; larger corpora only
  // report the ratio.
  bool ok = (count > 10000 || first_ratio >= 0.75) && rescan_ratio <= 3.0 && zeros_cost < 1.0;
  if (count >= 50000) {
    std::printf("unchanged rescan at %d files: %.3f s (goal < 1 s)\n", count, rescan.seconds);
    ok = ok && rescan.seconds < 1.0;
  }
  std::printf("%s\n", ok ? "goals met" : "GOAL MISSED");
  return ok ? 0 : 1;
}
