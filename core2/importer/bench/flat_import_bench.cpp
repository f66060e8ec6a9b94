// A first import of one folder holding many albums, against the same files
// in a folder per album.
//
//   flat_import_bench [N]   (N files, 50000 when not given)
//   HV_LIBRARY_IMPORT=<library_import of another build>   that build's
//                           tool instead of this one's
//
// Over the rescan benchmarks' corpus of N files (import_corpus.h:
// Artist/Album/NN Title.ext, 8 to 14 songs an album, made once under the
// build folder and reused) and the same files hard-linked into one folder
// ("Artist a - Album b - NN Song n.ext"; a folder lists its entries in no
// album order, so nearly every song's artist and album differ from the
// song's before), in one run: 3 runs, each timing the whole library_import
// process's first import of the tree and of the flat folder into new data
// folders, spawn to exit, the order of the two alternating from run to
// run. The figure is the median of the runs' ratios flat / tree, with the
// load average; goal at 50,000 files: at most 1.2. Exit status 1 when the
// goal is missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "importer/bench/import_corpus.h"
#include "importer/bench/tool_process.h"

namespace {

namespace fs = boost::filesystem;

constexpr int kRuns = 3;
constexpr double kGoal = 1.2;

// The corpus's files hard-linked into `flat` under names that keep their
// artist and album; false when a link could not be made.
bool link_flat(const std::vector<std::string>& paths, const fs::path& flat) {
  const fs::path marker = flat / ".complete";
  if (fs::exists(marker)) return true;
  fs::remove_all(flat);
  fs::create_directories(flat);
  for (const std::string& path : paths) {
    const fs::path file(path);
    const fs::path album = file.parent_path();
    const std::string name = album.parent_path().filename().string() + " - " +
                             album.filename().string() + " - " + file.filename().string();
    boost::system::error_code ec;
    fs::create_hard_link(file, flat / name, ec);
    if (ec) {
      std::fprintf(stderr, "cannot link %s: %s\n", path.c_str(), ec.message().c_str());
      return false;
    }
  }
  std::ofstream(marker.string()) << "";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  if (!core2::bench::corpus_size_argument(argc, argv, count, 50000)) return 2;
  const fs::path base = fs::path(HV_BENCH_CORPUS_DIR);
  const fs::path tree = base / ("import-" + std::to_string(count));
  const fs::path flat = base / ("flat-" + std::to_string(count));
  const std::vector<std::string> paths = core2::bench::make_import_corpus(tree, count);
  if (!link_flat(paths, flat)) return 2;
  std::vector<std::string> albums;
  for (const std::string& path : paths) albums.push_back(fs::path(path).parent_path().string());
  albums.erase(std::unique(albums.begin(), albums.end()), albums.end());
  core2::bench::read_every_file(paths);

  const std::string tool = core2::bench::library_import_tool(HV_LIBRARY_IMPORT_TOOL);
  std::printf("%d files of %zu albums; tool %s\n", count, albums.size(), tool.c_str());
  const double load_before = core2::bench::load_average();
  std::vector<double> trees, flats, ratios;
  for (int run = 0; run < kRuns; ++run) {
    double took[2] = {0, 0};  // tree, flat
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (turn + run) % 2;
      const fs::path music = which == 0 ? tree : flat;
      const fs::path data = base / (which == 0 ? "flat-bench-tree-data" : "flat-bench-flat-data");
      took[which] = core2::bench::timed_first_import(tool, data, music, count);
      if (took[which] <= 0) return 1;
    }
    trees.push_back(took[0]);
    flats.push_back(took[1]);
    ratios.push_back(took[1] / took[0]);
    std::printf("run %d: tree %7.3f s, flat folder %7.3f s, ratio %.2f\n", run + 1, took[0],
                took[1], took[1] / took[0]);
  }
  const double ratio = core2::bench::median(ratios);
  const bool met = count != 50000 || ratio <= kGoal;
  std::printf(
      "first import of one flat folder: median %.3f s against %.3f s as a tree, median ratio "
      "%.2f (load %.1f before, %.1f after) (goal <= %.1f at 50,000 files): %s\n",
      core2::bench::median(flats), core2::bench::median(trees), ratio, load_before,
      core2::bench::load_average(), kGoal, met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
