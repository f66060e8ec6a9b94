// What the fuzzy benchmark and the command-line tool share: building an
// index from rows the way the library's build does, timing searches, and
// reading the process's memory use and the index's size. For benchmarks and
// the tool only.
#ifndef HARMOVANTA_CORE2_FUZZY_BENCH_BENCH_SUPPORT_H_
#define HARMOVANTA_CORE2_FUZZY_BENCH_BENCH_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/measures.h"
#include "fuzzy/reader.h"
#include "utils/bench/bench_support.h"

namespace core2 {
namespace fuzzy_bench {

struct build_stats {
  bool ok = false;
  std::size_t rows = 0;      // rows indexed
  std::size_t empty = 0;     // rows whose normalised text was empty
  std::size_t left_out = 0;  // rows whose id has no room in a result code
  std::string error;
};

// Normalises each text and hands it to the index writer (n = 2 with marks,
// delimiters " \t\r\n"), as the library's build does.
build_stats build_index(const std::string& master, const std::vector<library_row>& rows);

// Bytes of the master file, its ".six" and all its ".cdb" files.
std::uint64_t index_size(const std::string& master);

// The library's search: relaxed overlap at 0.7.
constexpr double kAlpha = 0.7;

// Milliseconds of one search, by default with the library's settings and
// no limit; `hits` gets its result.
double timed_search(simstring::sentence_reader& index, const std::string& query,
                    std::uint8_t kind_mask, int* hits, double alpha = kAlpha,
                    int measure = simstring::measure_relaxed_overlap,
                    std::size_t limit = simstring::sentence_reader::no_limit);

// The p-th percentile (0 to 100) of `values`, nearest rank.
double percentile(std::vector<double> values, double p);

using core2::bench::milliseconds_since;

}  // namespace fuzzy_bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_BENCH_BENCH_SUPPORT_H_
