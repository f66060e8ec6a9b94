// The indexed search against a brute-force scan of every index word with the
// same semantics, for all six measures, on seeded random vocabularies.
#include <gtest/gtest.h>
#include <utf8.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzzy/measures.h"
#include "fuzzy/ngram_generator.h"
#include "fuzzy/reader.h"
#include "fuzzy/tests/index_builder.h"
#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace simstring {
namespace {

using testing::row;

// Letters to draw words from, as UTF-8 characters in both cases.
std::vector<std::string> alphabet(const std::string& script) {
  std::vector<std::string> letters;
  // Encodes one- and two-byte UTF-8 only, so a range must end at or below 0x7FF. For 0x430 the
  // bytes are 0xC0 | 0x10 = 0xD0 and 0x80 | 0x30 = 0xB0.
  auto add_range = [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t cp = first; cp <= last; ++cp) {
      std::string s;
      if (cp < 0x80) {
        s += static_cast<char>(cp);
      } else {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
      }
      letters.push_back(s);
    }
  };
  // Few letters, so that words share many n-grams and repeat some.
  add_range('a', 'h');
  add_range('A', 'C');
  if (script == "latin1") {
    add_range(0xE0, 0xE6);    // à-æ
    add_range(0xC0, 0xC2);    // À-Â
    add_range(0x141, 0x144);  // Ł ł Ń ń
  }
  if (script == "cyrillic") {
    add_range(0x430, 0x437);  // а-з
    add_range(0x410, 0x412);  // А-В
    add_range(0x401, 0x401);  // Ё
    add_range(0x451, 0x451);  // ё
  }
  // "ascii" matches neither branch and keeps just the 11 shared letters; latin1 ends with 25 and
  // cyrillic with 24.
  return letters;
}

// One distinct normalised word as the brute-force side sees it. The id is the byte offset of the
// word in the master file, and each code holds the kind in its top byte and the row id in the low
// 24 bits.
struct index_word {
  std::uint32_t id;
  std::vector<std::string> ngrams;  // sorted
  std::set<std::uint32_t> codes;
};

// SetUp writes a random index and builds words_, a plain model of the same data, from the rows.
// The check method then runs the same queries through the index and through the model. The test
// parameter names the alphabet and picks the seed.
class OracleTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A fixed seed for each script lets a failure be repeated with the same words and queries.
    std::mt19937 rng(GetParam() == "ascii" ? 101 : GetParam() == "latin1" ? 202 : 303);
    const std::vector<std::string> letters = alphabet(GetParam());
    auto random_word = [&] {
      std::string w;
      for (int n = 1 + rng() % 7; n > 0; --n) w += letters[rng() % letters.size()];
      return w;
    };
    for (int i = 0; i < 400; ++i) vocabulary_.push_back(random_word());
    const std::uint8_t kinds[] = {1, 2, 4, 8, 16, 32};
    for (std::uint32_t i = 0; i < 600; ++i) {
      std::string text;
      for (int n = 1 + rng() % 4; n > 0; --n) {
        // A separator follows each word, the last one too, so the splitter also meets trailing
        // blanks and tabs.
        text += vocabulary_[rng() % vocabulary_.size()] + (rng() % 2 ? " " : "\t");
      }
      rows_.push_back({kinds[rng() % 6], i + 1, text});
    }
    ASSERT_TRUE(testing::build_index(master(), rows_));

    // The index words and their ids, from the master file.
    const std::string bytes = testing::read_file(master());
    std::map<std::string, std::uint32_t> ids;
    // The words start after a 36-byte header and end in a zero byte each. The first has id 36; if
    // it is two bytes long, its zero is at 38 and the next word has id 39.
    for (std::size_t at = 36; at < bytes.size();) {
      const std::size_t nul = bytes.find('\0', at);
      ids[bytes.substr(at, nul - at)] = static_cast<std::uint32_t>(at);
      at = nul + 1;
    }
    // Their n-grams and the codes of the texts holding them, from the rows.
    word_splitter splitter(" \t\r\n");
    for (const row& r : rows_) {
      // The rows go through the same normalising and splitting as the build, or the keys would not
      // equal the words stored in the file. A word repeated in a text adds its code once, as codes
      // is a set.
      const std::string text = normalise_text(r.text);
      splitter.start(text);
      while (splitter.next()) {
        index_word& w = words_[splitter.word()];
        w.codes.insert(search_result_code(r.id, r.kind));
      }
    }
    // Equal counts, together with the lookup of each word below, prove that the file and the model
    // hold the same set of words.
    ASSERT_EQ(words_.size(), ids.size());
    for (auto& entry : words_) {
      ASSERT_TRUE(ids.count(entry.first)) << entry.first;
      entry.second.id = ids[entry.first];
      entry.second.ngrams = ngrams_of(entry.first);
      // The largest n-gram count in the index stands in for an unlimited upper bound in
      // brute_force.
      max_size_ = std::max(max_size_, static_cast<int>(entry.second.ngrams.size()));
    }
    queries_ = make_queries(rng, letters);
  }

  std::string master() const { return dir_.file("fuzzy.dat"); }

  static std::vector<std::string> ngrams_of(const std::string& word) {
    std::vector<std::string> g;
    ngram_generator(2, true)(word, g);
    // set_intersection needs sorted input. Since repeats are numbered, it also counts them
    // properly: abab and ab share three n-grams, and ab2 stays unmatched.
    std::sort(g.begin(), g.end());
    return g;
  }

  // Whole words in random case, prefixes, one-typo words and random words.
  std::vector<std::string> make_queries(std::mt19937& rng,
                                        const std::vector<std::string>& letters) {
    std::vector<std::string> queries;
    for (int i = 0; i < 40; ++i) {
      const std::string& w = vocabulary_[rng() % vocabulary_.size()];
      std::vector<std::string> chars;
      for (std::size_t at = 0; at < w.size();) {
        // The alphabets hold only one- and two-byte characters, so the first byte is enough to
        // tell the length. Cutting by characters keeps the prefixes and typos below valid UTF-8.
        const std::size_t len = (static_cast<unsigned char>(w[at]) < 0x80) ? 1 : 2;
        chars.push_back(w.substr(at, len));
        at += len;
      }
      auto join = [](const std::vector<std::string>& cs) {
        std::string s;
        for (const std::string& c : cs) s += c;
        return s;
      };
      queries.push_back(w);
      // The prefix has from one character up to the whole word: with three characters, 1 + (0 to
      // 2).
      queries.push_back(join({chars.begin(), chars.begin() + 1 + rng() % chars.size()}));
      std::vector<std::string> typo = chars;
      switch (rng() % 3) {
        case 0:
          typo[rng() % typo.size()] = letters[rng() % letters.size()];
          break;
        case 1:
          typo.insert(typo.begin() + rng() % (typo.size() + 1), letters[rng() % letters.size()]);
          break;
        default:
          // A one-character word is left as it is, so that the query does not become empty.
          if (typo.size() > 1) typo.erase(typo.begin() + rng() % typo.size());
      }
      queries.push_back(join(typo));
    }
    // The queries lie in groups of three (word, prefix, typo), which is how check steps through
    // them.
    return queries;
  }

  // Returns the ids of the matching words in ascending order and puts the n-gram count of each
  // into `counts`, which the caller needs to test the order of the index's own results.
  template <typename measure_t>
  std::vector<std::uint32_t> brute_force(const std::string& word, double alpha,
                                         std::map<std::uint32_t, int>& counts) const {
    const std::vector<std::string> q_ngrams = ngrams_of(word);
    const int q = static_cast<int>(q_ngrams.size());
    // The size bounds discard words before any n-grams are compared. For beat (q = 5) under
    // relaxed overlap at 0.7, a word needs at least 3 n-grams and must share 3: bet shares 3 of
    // its 4 and is found, bed shares 2 and is not.
    const int lower = std::max(measure_t::min_size(q, alpha), 1);
    const int upper = std::min(measure_t::max_size(q, alpha), max_size_);
    std::vector<std::uint32_t> found;
    for (const auto& entry : words_) {
      const index_word& w = entry.second;
      const int r = static_cast<int>(w.ngrams.size());
      if (r < lower || r > upper) continue;
      const int m = std::max(measure_t::min_match(q, r, alpha), 1);
      std::vector<std::string> shared;
      std::set_intersection(q_ngrams.begin(), q_ngrams.end(), w.ngrams.begin(), w.ngrams.end(),
                            std::back_inserter(shared));
      if (m <= q && static_cast<int>(shared.size()) >= m) {
        found.push_back(w.id);
        counts[w.id] = r;
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // How like the query word `query` the index word `word` is, worked out
  // from the two words alone: 1 for the word itself; 0.9 + dice / 10 for a
  // word that begins with the query word (dice: the Dice coefficient of
  // their n-grams); any other word 0.89 * (1 - edits / longer length).
  static double similarity(const std::string& query, const std::string& word) {
    if (word == query) return 1.0;
    const std::vector<std::string> q = ngrams_of(query), w = ngrams_of(word);
    std::vector<std::string> shared;
    std::set_intersection(q.begin(), q.end(), w.begin(), w.end(), std::back_inserter(shared));
    const double dice = 2.0 * shared.size() / (q.size() + w.size());
    if (word.size() > query.size() && word.compare(0, query.size(), query) == 0) {
      // For beat and beaten, 4 shared n-grams of 5 and 7 give dice 8/12 and a result near 0.967.
      // The cap keeps a longer word below the 1.0 of the word itself.
      return std::min(0.9 + dice / 10, 0.999);
    }
    std::vector<std::uint32_t> a, b;
    // Edits are counted on code points, so that replacing one accented letter costs one edit and
    // not two.
    utf8::utf8to32(query.begin(), query.end(), std::back_inserter(a));
    utf8::utf8to32(word.begin(), word.end(), std::back_inserter(b));
    // Edits: insert, remove, replace, swap two neighbours.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min(
            {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // A swap of neighbours costs one edit where two replacements would cost two, as for ab and
        // ba.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    const double longer = static_cast<double>(std::max(a.size(), b.size()));
    // The factor keeps this below 0.9, so a word that begins with the query ranks above one that
    // is merely close. For beat and bet, one edit in four gives 0.89 * 0.75 = 0.6675.
    return 0.89 * (1.0 - d[a.size()][b.size()] / longer);
  }

  // The score of every text found for `query`: the sum over the query words
  // of the similarity of the text's most similar matching word.
  template <typename measure_t>
  std::map<std::uint32_t, double> brute_force_scores(const std::string& query, double alpha,
                                                     std::uint8_t kind_mask) const {
    std::map<std::uint32_t, const std::string*> word_of;
    std::map<std::uint32_t, const index_word*> by_id;
    for (const auto& entry : words_) {
      word_of[entry.second.id] = &entry.first;
      by_id[entry.second.id] = &entry.second;
    }
    std::map<std::uint32_t, double> total;
    word_splitter splitter(" \t\r\n");
    const std::string text = normalise_text(query);
    splitter.start(text);
    while (splitter.next()) {
      std::map<std::uint32_t, int> counts;
      std::map<std::uint32_t, double> best;
      for (std::uint32_t id : brute_force<measure_t>(splitter.word(), alpha, counts)) {
        const double s = similarity(splitter.word(), *word_of[id]);
        // A text may hold several matching words; only the best of them counts for this query
        // word. A code not yet in the map starts at 0.
        for (std::uint32_t c : by_id[id]->codes) best[c] = std::max(best[c], s);
      }
      for (const auto& entry : best) total[entry.first] += entry.second;
    }
    (void)kind_mask;
    // Texts that miss a query word or have another kind are still in the map. That does no harm,
    // because check looks up only codes the search returned.
    return total;
  }

  // The texts that hold a match for each query word, as a set without order; check tests the
  // ranking separately.
  template <typename measure_t>
  std::set<std::uint32_t> brute_force_texts(const std::string& query, double alpha,
                                            std::uint8_t kind_mask) const {
    const std::uint32_t mask = static_cast<std::uint32_t>(kind_mask) << 24;
    std::map<std::uint32_t, const index_word*> by_id;
    for (const auto& entry : words_) by_id[entry.second.id] = &entry.second;
    word_splitter splitter(" \t\r\n");
    const std::string text = normalise_text(query);
    splitter.start(text);
    std::set<std::uint32_t> total;
    bool first = true;
    while (splitter.next()) {
      std::map<std::uint32_t, int> counts;
      std::set<std::uint32_t> codes;
      for (std::uint32_t id : brute_force<measure_t>(splitter.word(), alpha, counts)) {
        for (std::uint32_t c : by_id[id]->codes) {
          // A code passes if its kind shares a bit with the mask: mask 5 lets kinds 1 and 4
          // through. The second condition matters only for mask 0, which accepts just kind 0.
          if ((c & mask) != 0 || (c & 0xFF000000u) == mask) codes.insert(c);
        }
      }
      // The first word has to fill the set, since intersecting with the empty starting set would
      // leave nothing.
      if (first) {
        total = codes;
        first = false;
      } else {
        std::set<std::uint32_t> both;
        std::set_intersection(total.begin(), total.end(), codes.begin(), codes.end(),
                              std::inserter(both, both.end()));
        total.swap(both);
      }
      // An empty intersection stays empty, so the remaining words cannot change the result.
      if (total.empty()) break;
    }
    return total;
  }

  // The type `measure_t` drives the brute-force side and the number `measure` the index, so both
  // must name the same measure.
  template <typename measure_t>
  void check(int measure) {
    word_splitter splitter(" \t\r\n");
    sentence_reader index(master(), splitter);
    search_result_t warm_up;
    search_result_by_type_t warm_up_kinds;
    // This search comes first so that the index is open before retrieve is called directly on the
    // base class below. A negative result means the index could not be used.
    ASSERT_GE(index.search("x", warm_up, warm_up_kinds, 63, 0.7, measure), 0);
    int nonempty = 0, nonempty_texts = 0;
    for (double alpha : {0.5, 0.7, 0.9, 1.0}) {
      for (const std::string& query : queries_) {
        // retrieve gets a word already normalised, whereas search further down is given the raw
        // query.
        const std::string word = normalise_text(query);
        std::vector<std::uint32_t> got;
        static_cast<reader&>(index).retrieve(word, measure, alpha, got);
        std::map<std::uint32_t, int> counts;
        const std::vector<std::uint32_t> expected = brute_force<measure_t>(word, alpha, counts);
        // By n-gram count, fewest first.
        for (std::size_t i = 1; i < got.size(); ++i) {
          ASSERT_LE(counts[got[i - 1]], counts[got[i]]) << query << " " << alpha;
        }
        // Sorting loses the order of the results, so the order by n-gram count has to be tested
        // before this line.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << query << " measure " << measure << " alpha " << alpha;
        nonempty += !expected.empty();
      }
      // Sentences of one to three query words, under several kind masks.
      for (std::size_t i = 0; i + 2 < queries_.size(); i += 3) {
        // 63 admits all six kinds, 47 all but 16, 16 that one alone, and 5 the kinds 1 and 4.
        for (std::uint8_t mask : {63, 47, 16, 5}) {
          for (const std::string& query :
               {queries_[i], queries_[i] + " " + queries_[i + 1],
                queries_[i + 2] + "\t" + queries_[i] + " " + queries_[i]}) {
            search_result_t codes;
            search_result_by_type_t by_kind;
            const int n = index.search(query, codes, by_kind, mask, alpha, measure);
            ASSERT_EQ(n, static_cast<int>(codes.size()));
            const std::set<std::uint32_t> got(codes.begin(), codes.end());
            // Counts only hits for the longer queries, so that the final check shows that matching
            // several words together was really exercised.
            nonempty_texts += !got.empty() && query != queries_[i];
            ASSERT_EQ(got.size(), codes.size()) << "a code given twice";
            ASSERT_EQ(got, (brute_force_texts<measure_t>(query, alpha, mask)))
                << query << " measure " << measure << " alpha " << alpha << " mask " << int(mask);
            // Best first, by the scores worked out from the words alone.
            std::map<std::uint32_t, double> scores =
                brute_force_scores<measure_t>(query, alpha, mask);
            for (std::size_t h = 1; h < codes.size(); ++h) {
              // The small allowance absorbs rounding differences between the two score
              // computations. Texts with equal scores may come in either order.
              ASSERT_GE(scores[codes[h - 1]] + 1e-5, scores[codes[h]])
                  << query << " measure " << measure << " alpha " << alpha << " hit " << h;
            }
          }
        }
      }
    }
    // The vocabulary is made so that the comparison is not empty.
    EXPECT_GT(nonempty, 40);
    // Without these two limits, an index and a model that both found nothing would pass.
    EXPECT_GT(nonempty_texts, 40);
  }

  core2::testing::temp_dir dir_;
  std::vector<std::string> vocabulary_;
  std::vector<row> rows_;
  // Keyed by normalised word; filled in SetUp and only read afterwards, so pointers to its entries
  // stay valid during a check.
  std::map<std::string, index_word> words_;
  int max_size_ = 0;
  std::vector<std::string> queries_;
};

TEST_P(OracleTest, Exact) { check<measure::exact>(measure_exact); }
TEST_P(OracleTest, Dice) { check<measure::dice>(measure_dice); }
TEST_P(OracleTest, Cosine) { check<measure::cosine>(measure_cosine); }
TEST_P(OracleTest, Jaccard) { check<measure::jaccard>(measure_jaccard); }
TEST_P(OracleTest, Overlap) { check<measure::overlap>(measure_overlap); }
TEST_P(OracleTest, RelaxedOverlap) { check<measure::relaxed_overlap>(measure_relaxed_overlap); }

// These strings are compared in alphabet and in the choice of seed, so a new script needs a branch
// in both.
INSTANTIATE_TEST_SUITE_P(Scripts, OracleTest, ::testing::Values("ascii", "latin1", "cyrillic"));

}  // namespace
}  // namespace simstring
}  // namespace core2
