// fuzzy_tool: builds a fuzzy search index from tab-separated rows and runs
// searches or a latency benchmark against it, to measure and inspect the
// engine without the library.
//
//   fuzzy_tool build INDEX [ROWS]          rows "kind<TAB>id<TAB>text", from
//                                          ROWS or standard input
//   fuzzy_tool search INDEX [options] QUERY...
//   fuzzy_tool bench INDEX QUERIES [options]   one query a line
//   fuzzy_tool generate SONGS [SEED]       a synthetic library as rows
//
// Options of search and bench: --mask M (kinds, default 47), --alpha A
// (default 0.7), --measure N (0 exact, 1 dice, 2 cosine, 3 jaccard,
// 4 overlap, 5 relaxed overlap; default 5); search also --limit K (hits
// shown per query, default 20) and --rows ROWS (show the texts of the hits).
// Kinds: 1 song, 2 album, 4 artist, 8 playlist, 16 album artist, 32 genre.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fuzzy/bench/bench_support.h"
#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/measures.h"
#include "fuzzy/reader.h"
#include "fuzzy/search_result.h"
#include "fuzzy/word_splitter.h"

namespace core2 {
namespace fuzzy_bench {
namespace {

// Returns 2 so that callers can write "return usage()"; a failure while working exits with 1
// instead.
int usage() {
  std::fprintf(stderr,
               "usage: fuzzy_tool build INDEX [ROWS]\n"
               "       fuzzy_tool search INDEX [--mask M] [--alpha A] [--measure N] [--limit K]"
               " [--rows ROWS] QUERY...\n"
               "       fuzzy_tool bench INDEX QUERIES [--mask M] [--alpha A] [--measure N]\n"
               "       fuzzy_tool generate SONGS [SEED]\n"
               "ROWS: lines \"kind<TAB>id<TAB>text\"; kinds 1 song, 2 album, 4 artist, 8 playlist,"
               " 16 album artist, 32 genre\n");
  return 2;
}

// Accepts digits only, because strtoul alone would also take leading spaces and signs and turn
// "-1" into a huge number. errno is cleared first since strtoul sets it on overflow but never
// resets it. The value is written even when it exceeds max, so callers must go by the result:
// "256" with max 255 stores 256 and returns false.
bool parse_number(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  *value = std::strtoul(text.c_str(), nullptr, 10);
  return errno == 0 && *value <= max;
}

// A row has exactly one kind, so a combination such as 3 is refused here, while --mask may combine
// them: 47 is 1 + 2 + 4 + 8 + 32, all but album artist.
bool is_kind(unsigned long kind) {
  return kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 16 || kind == 32;
}

// Reads rows, reporting malformed lines on standard error and skipping them.
bool read_rows(std::istream& in, const std::string& source, std::vector<library_row>& rows) {
  std::string line;
  std::size_t number = 0, bad = 0;
  while (std::getline(in, line)) {
    ++number;
    // Files with CRLF line ends leave the '\r' on the line, where it would become part of the
    // text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    unsigned long kind = 0, id = 0;
    // The order matters: the fields are cut out only once both tabs are known to exist. With tabs
    // at 1 and 4, the kind is the first character and the id the two characters at 2 and 3.
    if (tab2 == std::string::npos || !parse_number(line.substr(0, tab1), 255, &kind) ||
        !is_kind(kind) || !parse_number(line.substr(tab1 + 1, tab2 - tab1 - 1), UINT32_MAX, &id)) {
      // Only the first ten bad lines are shown one by one, so a file of the wrong format does not
      // flood the terminal; the total follows at the end.
      if (++bad <= 10) {
        std::fprintf(stderr, "%s:%zu: not \"kind<TAB>id<TAB>text\" with a known kind\n",
                     source.c_str(), number);
      }
      continue;
    }
    // Everything after the second tab is the text, further tabs included, and it may be empty;
    // build_index counts empty ones.
    rows.push_back(
        {static_cast<std::uint8_t>(kind), static_cast<std::uint32_t>(id), line.substr(tab2 + 1)});
  }
  if (bad > 0) std::fprintf(stderr, "%s: %zu malformed lines skipped\n", source.c_str(), bad);
  // Reaching the end sets the eof and fail bits as a matter of course, so only bad(), a real read
  // error, counts as failure. Skipped lines do not.
  return !in.bad();
}

bool read_rows(const std::string& path, std::vector<library_row>& rows) {
  if (path == "-") return read_rows(std::cin, "<stdin>", rows);
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "fuzzy_tool: cannot read %s\n", path.c_str());
    return false;
  }
  return read_rows(in, path, rows);
}

int build(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  std::vector<library_row> rows;
  if (!read_rows(args.size() == 2 ? args[1] : "-", rows)) return 1;
  // The clock starts after the rows are in memory, so the reported time leaves out reading and
  // parsing them.
  const auto start = std::chrono::steady_clock::now();
  const build_stats stats = build_index(args[0], rows);
  const double ms = milliseconds_since(start);
  if (!stats.ok) {
    std::fprintf(stderr, "fuzzy_tool: the build failed: %s\n", stats.error.c_str());
    return 1;
  }
  std::printf("%zu rows indexed in %.0f ms, index %.1f KiB", stats.rows, ms,
              static_cast<double>(index_size(args[0])) / 1024.0);
  if (stats.empty > 0) std::printf(", %zu empty texts", stats.empty);
  if (stats.left_out > 0) std::printf(", %zu rows left out (id of 2^24 or more)", stats.left_out);
  std::printf("\n");
  return 0;
}

// The defaults hold for options not given. rows is a path, empty when there is none, and rest
// keeps the positional arguments in their order, the index first.
struct search_options {
  unsigned long mask = 47;
  double alpha = kAlpha;
  unsigned long measure = simstring::measure_relaxed_overlap;
  unsigned long limit = 20;
  std::string rows;
  std::vector<std::string> rest;
};

// Options and positional arguments may be mixed in any order. An option that comes last has no
// value, so it falls through to the "--" branch and is refused like an unknown one; for the same
// reason a query cannot begin with "--".
bool parse_options(const std::vector<std::string>& args, search_options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--mask" && has_value) {
      if (!parse_number(args[++i], 255, &o.mask)) return false;
    } else if (a == "--measure" && has_value) {
      if (!parse_number(args[++i], simstring::measure_relaxed_overlap, &o.measure)) return false;
    } else if (a == "--limit" && has_value) {
      if (!parse_number(args[++i], UINT32_MAX, &o.limit)) return false;
    } else if (a == "--alpha" && has_value) {
      char* end;
      o.alpha = std::strtod(args[++i].c_str(), &end);
      // The end check refuses trailing characters, as in "0.7x". An empty value parses as 0 and
      // fails the range, and the negated form also refuses NaN, for which both comparisons are
      // false.
      if (*end != '\0' || !(o.alpha > 0 && o.alpha <= 1)) return false;
    } else if (a == "--rows" && has_value) {
      o.rows = args[++i];
    } else if (a.compare(0, 2, "--") == 0) {
      return false;
    } else {
      o.rest.push_back(a);
    }
  }
  return true;
}

// The first positional argument is the index and each further one is a query of its own, so a
// query of several words has to be quoted in the shell.
int search(const std::vector<std::string>& args) {
  search_options o;
  if (!parse_options(args, o) || o.rest.size() < 2) return usage();
  std::map<std::uint32_t, std::string> texts;  // by code
  if (!o.rows.empty()) {
    std::vector<library_row> rows;
    if (!read_rows(o.rows, rows)) return 1;
    // Keyed by the same code a search returns, so a hit finds its text directly; of rows with
    // equal id and kind, the last one wins.
    for (const library_row& r : rows) texts[search_result_code(r.id, r.kind)] = r.text;
  }
  simstring::word_splitter splitter(" \t\r\n");
  simstring::sentence_reader index(o.rest[0], splitter);
  for (std::size_t q = 1; q < o.rest.size(); ++q) {
    search_result_t codes;
    search_result_by_type_t by_kind;
    const auto start = std::chrono::steady_clock::now();
    // The --limit value is not passed on: it only cuts the printed list, so the count and the time
    // cover the whole search.
    const int n = index.search(o.rest[q], codes, by_kind, static_cast<std::uint8_t>(o.mask),
                               o.alpha, static_cast<int>(o.measure));
    const double ms = milliseconds_since(start);
    // Problems with the index show up here, as a negative count from the search, and end the run
    // without trying the remaining queries.
    if (n < 0) {
      std::fprintf(stderr, "fuzzy_tool: %s: %s\n", o.rest[0].c_str(),
                   n == -2 ? "not an index of 1-byte characters"
                           : "the index cannot be opened or is damaged");
      return 1;
    }
    std::printf("%s: %d hits in %.3f ms\n", o.rest[q].c_str(), n, ms);
    for (std::size_t i = 0; i < codes.size() && i < o.limit; ++i) {
      const auto text = texts.find(codes[i]);
      // The kind sits in the top 8 bits and the id in the low 24: code 67108881 is 4 * 2^24 + 17,
      // printed as kind 4, id 17.
      std::printf("  %u\t%u%s%s\n", codes[i] >> 24, codes[i] & 0xFFFFFF,
                  text == texts.end() ? "" : "\t", text == texts.end() ? "" : text->second.c_str());
    }
  }
  return 0;
}

int bench(const std::vector<std::string>& args) {
  search_options o;
  if (!parse_options(args, o) || o.rest.size() != 2 || !o.rows.empty()) return usage();
  std::ifstream in(o.rest[1]);
  std::vector<std::string> queries;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) queries.push_back(line);
  }
  // A file that cannot be opened yields no lines and ends here as well. Past this point the list
  // is not empty, which front() and the average below rely on.
  if (queries.empty()) {
    std::fprintf(stderr, "fuzzy_tool: no queries in %s\n", o.rest[1].c_str());
    return 1;
  }
  auto run = [&](simstring::sentence_reader& index, const std::string& query, int* hits) {
    return timed_search(index, query, static_cast<std::uint8_t>(o.mask), hits, o.alpha,
                        static_cast<int>(o.measure));
  };
  simstring::word_splitter splitter(" \t\r\n");
  simstring::sentence_reader index(o.rest[0], splitter);
  int hits;
  // Timed on its own because the reader is new; it also reveals an unusable index before negative
  // counts could enter the average.
  const double first = run(index, queries.front(), &hits);
  if (hits < 0) {
    std::fprintf(stderr, "fuzzy_tool: %s cannot be opened or is damaged\n", o.rest[0].c_str());
    return 1;
  }
  // One untimed pass over all queries, so that the measured pass below does not include first-time
  // costs.
  for (const std::string& q : queries) run(index, q, &hits);  // warm
  std::vector<double> ms;
  double total_hits = 0;
  for (const std::string& q : queries) {
    ms.push_back(run(index, q, &hits));
    total_hits += hits;
  }
  // The 100th percentile is the largest value, which gives the maximum.
  std::printf(
      "first search %.3f ms; %zu warm queries: p50 %.3f ms, p99 %.3f ms, max %.3f ms, "
      "%.1f hits on average\n",
      first, ms.size(), percentile(ms, 50), percentile(ms, 99), percentile(ms, 100),
      total_hits / ms.size());
  return 0;
}

int generate(const std::vector<std::string>& args) {
  // The default seed is fixed, so runs without one ask for the same library.
  unsigned long songs = 0, seed = 20260101;
  if (args.empty() || args.size() > 2 || !parse_number(args[0], 10000000, &songs) ||
      (args.size() == 2 && !parse_number(args[1], UINT32_MAX, &seed))) {
    return usage();
  }
  for (const library_row& row : make_library(songs, static_cast<std::uint32_t>(seed))) {
    // The output has the form read_rows expects, so it can be piped straight into the build
    // command.
    std::printf("%u\t%u\t%s\n", row.kind, row.id, row.text.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace fuzzy_bench
}  // namespace core2

// The command name is taken off here, so each handler sees only its own arguments. Its result
// becomes the exit status: 0 for success, 1 for a failure, 2 for wrong usage.
int main(int argc, char** argv) {
  using namespace core2::fuzzy_bench;
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return build(args);
  if (command == "search") return search(args);
  if (command == "bench") return bench(args);
  if (command == "generate") return generate(args);
  return usage();
}
