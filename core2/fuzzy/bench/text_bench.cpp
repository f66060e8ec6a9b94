// The text walks of the index build on a seeded synthetic library of 20,000
// songs (about 26,000 texts): making texts valid and lower-case, and cutting
// them into words and n-grams, each next to a baseline run in the same
// process (copying the same texts byte for byte).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/ngram_generator.h"
#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"

namespace {

using core2::fuzzy_bench::library_row;

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> t;
    for (const library_row& row : core2::fuzzy_bench::make_library(20000, 20260101))
      t.push_back(row.text);
    return t;
  }();
  return all;
}

std::size_t bytes_of(const std::vector<std::string>& t) {
  std::size_t n = 0;
  for (const std::string& s : t) n += s.size();
  return n;
}

void BM_CopyTexts_Baseline(benchmark::State& state) {
  const std::vector<std::string>& t = texts();
  for (auto _ : state) {
    for (const std::string& s : t) {
      std::string copy(s);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(t)));
}
BENCHMARK(BM_CopyTexts_Baseline);

void BM_NormaliseTexts(benchmark::State& state) {
  const std::vector<std::string>& t = texts();
  for (auto _ : state) {
    for (const std::string& s : t) {
      std::string normalised = core2::simstring::normalise_text(s);
      benchmark::DoNotOptimize(normalised.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(t)));
}
BENCHMARK(BM_NormaliseTexts);

void BM_WordsAndNgrams(benchmark::State& state) {
  std::vector<std::string> normalised;
  for (const std::string& s : texts()) normalised.push_back(core2::simstring::normalise_text(s));
  core2::simstring::word_splitter splitter(" \t\r\n");
  const core2::simstring::ngram_generator ngrams(2, true);
  std::vector<std::string> grams;
  for (auto _ : state) {
    for (const std::string& s : normalised) {
      splitter.start(s);
      while (splitter.next()) {
        grams.clear();
        ngrams(splitter.word(), grams);
        benchmark::DoNotOptimize(grams.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(normalised)));
}
BENCHMARK(BM_WordsAndNgrams);

}  // namespace
