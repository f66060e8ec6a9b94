// Seeded query sets for the search benchmarks, drawn from a library's texts
// as a user would type them (whole words, 1- to 5-character prefixes,
// one-typo words, two-word queries), and the ranking shares measured on
// them. For benchmarks only.
#ifndef HARMOVANTA_CORE2_FUZZY_BENCH_QUERY_SETS_H_
#define HARMOVANTA_CORE2_FUZZY_BENCH_QUERY_SETS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/search_result.h"

namespace core2 {
namespace fuzzy_bench {

enum class query_class { whole_word, prefix, typo, two_words };

struct query_set {
  std::string name;
  query_class kind;
  std::vector<std::string> queries;
  // Per query: the typed word (whole word), the prefix, or the word a typo
  // was made from.
  std::vector<std::string> intended;
  double goal_ms;  // p99 goal of the engine
};

// Words of random texts of `rows` (so common words come up often), cut or
// misspelt: 1,000 whole words, up to 400 prefixes of each length 1 to 5,
// one-typo words of the words of 4 and more characters, 1,000 pairs.
std::vector<query_set> make_queries(const std::vector<library_row>& rows, std::mt19937& rng);

// The normalised words of every text, by code.
typedef std::map<std::uint32_t, std::set<std::string>> text_words_t;
text_words_t words_by_code(const std::vector<library_row>& rows);

// Of the queries of `set` (ranked hits in `results`, one per query): whole
// words, the share whose top text holds the typed word; prefixes, whose top
// text has a word starting with the prefix; typos, among those whose
// intended word is in some hit, the share with a text holding it in the
// top 10. `counted` gets the number of queries the share is over; -1 for
// the other classes.
double ranking_share(const query_set& set, const std::vector<search_result_t>& results,
                     const text_words_t& words, std::size_t* counted);

// Runs every query of the whole-word, prefix-5 and typo sets through
// `search` and prints their ranking shares against the goals (whole words
// 100%, 5-character prefixes and typos 95%); true when all are met.
bool report_ranking(const std::vector<query_set>& sets,
                    const std::function<void(const std::string&, search_result_t&)>& search,
                    const text_words_t& words);

}  // namespace fuzzy_bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_BENCH_QUERY_SETS_H_
