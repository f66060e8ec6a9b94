/*
 * Builds a fuzzy index from library rows, measures its size on disk, and times searches in it for
 * the benchmark and the command-line tool. Rows pass through an id check and text normalisation
 * before the writer sees them, and the result counts what became of them. Failures come back as
 * values: an error text from the build, a hit count from a search.
 */
#include "fuzzy/bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <boost/filesystem.hpp>

#include "fuzzy/measures.h"
#include "fuzzy/ngram_generator.h"
#include "fuzzy/search_result.h"
#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"
#include "fuzzy/writer.h"

namespace core2 {
namespace fuzzy_bench {
namespace {}  // namespace

build_stats build_index(const std::string& master, const std::vector<library_row>& rows) {
  build_stats stats;
  const simstring::ngram_generator gen(2, true);
  simstring::word_splitter splitter(" \t\r\n");
  simstring::sentence_writer writer(master, gen, splitter);
  for (const library_row& row : rows) {
    // The id shares a result code with the kind, so a larger one cannot be represented; the row is
    // counted and the build goes on.
    if (row.id >= kSearchRowIdLimit) {
      ++stats.left_out;
      continue;
    }
    const std::string text = simstring::normalise_text(row.text);
    if (text.empty()) {
      ++stats.empty;
      continue;
    }
    if (!writer.insert(text, row.id, row.kind)) {
      stats.error = writer.error();
      return stats;
    }
    ++stats.rows;
  }
  // Successful inserts are not enough: the build counts as good only if close succeeds too.
  stats.ok = writer.close();
  stats.error = writer.error();
  return stats;
}

std::uint64_t index_size(const std::string& master) {
  namespace fs = boost::filesystem;
  const fs::path path(master);
  // A bare file name has an empty parent path, which cannot be listed, so the current folder
  // stands in.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = path.filename().string();
  std::uint64_t total = 0;
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it) {
    const std::string file = it->path().filename().string();
    // The dot is part of the prefix: for "fuzzy.dat", "fuzzy.dat.2.cdb" counts but
    // "fuzzy.dat2.cdb" does not.
    const bool ours =
        file == name || file == name + ".six" ||
        (file.compare(0, name.size() + 1, name + ".") == 0 && it->path().extension() == ".cdb");
    if (ours) total += fs::file_size(it->path(), ec);
  }
  return total;
}

double timed_search(simstring::sentence_reader& index, const std::string& query,
                    std::uint8_t kind_mask, int* hits, double alpha, int measure,
                    std::size_t limit) {
  search_result_t codes;
  search_result_by_type_t by_kind;
  const auto start = std::chrono::steady_clock::now();
  *hits = index.search(query, codes, by_kind, kind_mask, alpha, measure, limit);
  return milliseconds_since(start);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The rank counts from 1: for p = 50 and 5 values, ceil(2.5) = 3 picks index 2. For p = 0 the
  // rank is 0, and the return below maps it to the smallest value.
  const std::size_t rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace fuzzy_bench
}  // namespace core2
