// The fuzzy search index on a seeded synthetic library of 100,000 songs
// (about 130,000 texts): build time, peak memory and size, the first search
// on a new index, and warm p50/p99 latency of whole words, 1- to
// 5-character prefixes, one-typo words and two-word queries, each against
// its goal, with the search window's limit of 47 hits (beside the p99 of
// the same queries ordering every hit). "mean hits" counts every hit. Baselines run in the same
// process: the build against one pass that only normalises and splits every text, the searches
// against a brute-force scan of every index word.
//
//   fuzzy_bench [songs]    (without songs: 100,000, then 1,000,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzzy/bench/bench_support.h"
#include "fuzzy/bench/query_sets.h"
#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/measures.h"
#include "fuzzy/ngram_generator.h"
#include "fuzzy/reader.h"
#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace fuzzy_bench {
namespace {

constexpr std::uint8_t kMask = 47;   // what the library browser passes
constexpr std::size_t kLimit = 47;   // the hits the search window shows
constexpr double kQueryGoalMs = 30;  // p99 of every query class

// The baseline of the searches: for one query word, the index words that
// share enough n-grams, found by scanning all of them.
struct brute_force_scan {
  std::vector<std::vector<std::string>> words;  // sorted n-grams of each index word

  std::size_t matches(const std::string& query) const {
    std::vector<std::string> q;
    simstring::ngram_generator(2, true)(simstring::normalise_text(query), q);
    std::sort(q.begin(), q.end());
    const int qn = static_cast<int>(q.size());
    const int lower = simstring::measure::relaxed_overlap::min_size(qn, kAlpha);
    const int m = simstring::measure::relaxed_overlap::min_match(qn, 0, kAlpha);
    std::size_t found = 0;
    for (const std::vector<std::string>& w : words) {
      if (static_cast<int>(w.size()) < lower) continue;
      int shared = 0;
      for (auto a = q.cbegin(), b = w.cbegin(); a != q.cend() && b != w.cend();) {
        if (*a < *b) {
          ++a;
        } else if (*b < *a) {
          ++b;
        } else {
          ++shared, ++a, ++b;
        }
      }
      found += shared >= m;
    }
    return found;
  }
};

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

int run(std::size_t songs) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  const std::vector<library_row> rows = make_library(songs, 20260101);

  // Build baseline: normalising and splitting every text, nothing else.
  std::set<std::string> vocabulary;
  auto start = std::chrono::steady_clock::now();
  {
    simstring::word_splitter splitter(" \t\r\n");
    for (const library_row& row : rows) {
      const std::string text = simstring::normalise_text(row.text);
      splitter.start(text);
      while (splitter.next()) vocabulary.insert(splitter.word());
    }
  }
  const double baseline_ms = milliseconds_since(start);

  const bench::peak_memory memory;
  const bool peak_known = memory.reset();
  start = std::chrono::steady_clock::now();
  const build_stats stats = build_index(master, rows);
  const double build_ms = milliseconds_since(start);
  // 3 s for 100,000 songs, in proportion beyond.
  const double build_goal_ms = 3000.0 * std::max<double>(1.0, songs / 100000.0);
  const double peak_mb = memory.rise_mb();
  if (!stats.ok) {
    std::fprintf(stderr, "fuzzy_bench: the build failed: %s\n", stats.error.c_str());
    return 1;
  }
  const double size_mb = static_cast<double>(index_size(master)) / (1024.0 * 1024.0);

  std::mt19937 rng(7);
  const std::vector<query_set> sets = make_queries(rows, rng);

  // First search on a new index: a fresh reader maps the files; the worst
  // of one search of each kind.
  double first_ms = 0;
  for (const query_set& set : sets) {
    simstring::word_splitter splitter(" \t\r\n");
    simstring::sentence_reader index(master, splitter);
    int hits;
    first_ms = std::max(first_ms, timed_search(index, set.queries.front(), kMask, &hits, kAlpha,
                                               simstring::measure_relaxed_overlap, kLimit));
    if (hits < 0) {
      std::fprintf(stderr, "fuzzy_bench: the index cannot be opened\n");
      return 1;
    }
  }

  std::printf("fuzzy search index: %zu songs, %zu texts indexed, %zu distinct words\n", songs,
              stats.rows, vocabulary.size());
  std::printf(
      "%-22s %10.0f ms   goal <= %.0f ms  %-7s  baseline (normalise and split) %.0f ms,"
      " ratio %.1f\n",
      "build", build_ms, build_goal_ms, verdict(build_ms <= build_goal_ms), baseline_ms,
      build_ms / baseline_ms);
  if (peak_known) {
    std::printf("%-22s %10.1f MB   goal <= 300 MB   %s\n", "build peak memory", peak_mb,
                verdict(peak_mb <= 300));
  } else {
    std::printf("%-22s %10s\n", "build peak memory", "unknown");
  }
  std::printf("%-22s %10.1f MB\n", "index size", size_mb);
  std::printf("%-22s %10.2f ms   goal <= 50 ms    %s\n", "first search", first_ms,
              verdict(first_ms <= 50));

  simstring::word_splitter splitter(" \t\r\n");
  simstring::sentence_reader index(master, splitter);
  int hits;
  const auto limited = [&](const std::string& q, int* n) {
    return timed_search(index, q, kMask, n, kAlpha, simstring::measure_relaxed_overlap, kLimit);
  };
  for (const query_set& set : sets) {
    for (const std::string& q : set.queries) limited(q, &hits);  // warm
  }
  std::printf("%-22s %6s %9s %9s %9s %10s %9s %s\n", "warm queries", "n", "p50 ms", "p99 ms",
              "max ms", "mean hits", "goal p99", "  baseline: p99 ms, every hit ordered");
  bool all_ok = build_ms <= build_goal_ms && (!peak_known || peak_mb <= 300) && first_ms <= 50;
  std::vector<double> whole_word_ms;
  for (const query_set& set : sets) {
    std::vector<double> ms, unlimited_ms;
    double total_hits = 0;
    for (const std::string& q : set.queries) {
      ms.push_back(limited(q, &hits));
      unlimited_ms.push_back(timed_search(index, q, kMask, &hits));
      total_hits += hits;
    }
    if (set.name == "whole word") whole_word_ms = ms;
    const double p99 = percentile(ms, 99);
    all_ok = all_ok && p99 <= kQueryGoalMs;
    std::printf("%-22s %6zu %9.3f %9.3f %9.3f %10.0f %6.0f ms %-7s %9.3f\n", set.name.c_str(),
                ms.size(), percentile(ms, 50), p99, *std::max_element(ms.begin(), ms.end()),
                total_hits / set.queries.size(), kQueryGoalMs, verdict(p99 <= kQueryGoalMs),
                percentile(unlimited_ms, 99));
  }

  const text_words_t text_words = words_by_code(rows);
  all_ok = report_ranking(
               sets,
               [&](const std::string& q, search_result_t& codes) {
                 search_result_by_type_t by_kind;
                 index.search(q, codes, by_kind, kMask, kAlpha, simstring::measure_relaxed_overlap);
               },
               text_words) &&
           all_ok;

  // Search baseline: the word level alone, by scanning every index word.
  brute_force_scan scan;
  for (const std::string& w : vocabulary) {
    std::vector<std::string> g;
    simstring::ngram_generator(2, true)(w, g);
    std::sort(g.begin(), g.end());
    scan.words.push_back(std::move(g));
  }
  std::vector<double> scan_ms;
  const std::vector<std::string>& words = sets.front().queries;
  for (std::size_t i = 0; i < 100; ++i) {
    start = std::chrono::steady_clock::now();
    volatile std::size_t found = scan.matches(words[i]);
    (void)found;
    scan_ms.push_back(milliseconds_since(start));
  }
  std::printf(
      "%-22s %9.3f ms p50 for the word level alone; the index answers whole sentences"
      " %.0fx faster (p50)\n",
      "brute-force scan", percentile(scan_ms, 50),
      percentile(scan_ms, 50) / percentile(whole_word_ms, 50));
  std::printf("%s\n", all_ok ? "all goals met" : "some goals MISSED");
  return 0;
}

}  // namespace
}  // namespace fuzzy_bench
}  // namespace core2

int main(int argc, char** argv) {
  if (argc > 1) {
    const long songs = std::strtol(argv[1], nullptr, 10);
    if (songs <= 0) {
      std::fprintf(stderr, "usage: fuzzy_bench [songs]\n");
      return 2;
    }
    return core2::fuzzy_bench::run(static_cast<std::size_t>(songs));
  }
  // Without an argument: a large library and a very large one.
  int status = core2::fuzzy_bench::run(100000);
  std::printf("\n");
  status |= core2::fuzzy_bench::run(1000000);
  return status;
}
