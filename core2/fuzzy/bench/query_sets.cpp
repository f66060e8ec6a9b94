/*
 * Draws benchmark queries from library rows and measures how well a search ranks the texts they
 * came from. make_queries stores beside each query the word or prefix it was built from.
 * report_ranking runs the queries through the caller's search and hands the hits to ranking_share,
 * which looks each hit's code up in the map from words_by_code. That map must be built from the
 * rows the queries were drawn from, or good hits count as misses. Both sides cut texts with
 * words_of, so words can be compared byte for byte.
 */
#include "fuzzy/bench/query_sets.h"

#include <algorithm>
#include <cstdio>

#include "fuzzy/text_normalization.h"
#include "fuzzy/word_splitter.h"

namespace core2 {
namespace fuzzy_bench {
namespace {

// Splits UTF-8 text into characters, so that prefixes and typos never cut one in half. Bytes of
// the form 10xxxxxx continue a character: 6E C3 A9 gives "6E" and "C3 A9".
std::vector<std::string> characters(const std::string& word) {
  std::vector<std::string> chars;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t len = 1;
    while (at + len < word.size() && (static_cast<unsigned char>(word[at + len]) & 0xC0) == 0x80) {
      ++len;
    }
    chars.push_back(word.substr(at, len));
    at += len;
  }
  return chars;
}

std::string joined(const std::vector<std::string>& chars, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count && i < chars.size(); ++i) s += chars[i];
  return s;
}

std::vector<std::string> words_of(const std::string& text) {
  simstring::word_splitter splitter(" \t\r\n");
  std::vector<std::string> words;
  const std::string normalised = simstring::normalise_text(text);
  splitter.start(normalised);
  while (splitter.next()) words.push_back(splitter.word());
  return words;
}

}  // namespace

// Needs at least one row whose text has a word, since random_words draws until it finds one. All
// draws share `rng`, so adding or reordering one changes every later query for the same seed.
std::vector<query_set> make_queries(const std::vector<library_row>& rows, std::mt19937& rng) {
  auto random_words = [&]() {
    for (;;) {
      std::vector<std::string> w = words_of(rows[rng() % rows.size()].text);
      if (!w.empty()) return w;
    }
  };
  const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  query_set whole{"whole word", query_class::whole_word, {}, {}, 30};
  query_set typo{"one typo", query_class::typo, {}, {}, 30};
  query_set pair{"two words", query_class::two_words, {}, {}, 30};
  std::vector<query_set> prefixes;
  for (int length = 1; length <= 5; ++length) {
    prefixes.push_back({"prefix " + std::to_string(length), query_class::prefix, {}, {}, 30.0});
  }
  // Each round adds one whole word and one pair, so both sets end at 1,000. The prefix and typo
  // sets grow only when the word is long enough.
  while (whole.queries.size() < 1000) {
    const std::vector<std::string> words = random_words();
    const std::string& word = words[rng() % words.size()];
    const std::vector<std::string> chars = characters(word);
    whole.queries.push_back(word);
    whole.intended.push_back(word);
    for (std::size_t length = 1; length <= 5; ++length) {
      // A three-character word feeds the sets for lengths 1 to 3 only, so no prefix is shorter
      // than its set's name says.
      if (chars.size() >= length && prefixes[length - 1].queries.size() < 400) {
        prefixes[length - 1].queries.push_back(joined(chars, length));
        prefixes[length - 1].intended.push_back(joined(chars, length));
      }
    }
    if (chars.size() >= 4) {
      std::vector<std::string> t = chars;
      const std::size_t at = rng() % t.size();
      const std::string letter(1, letters[rng() % 26]);
      switch (rng() % 4) {
        case 0:
          t[at] = letter;
          break;
        case 1:
          // `at` is below the size, so the letter goes in front of an existing character and never
          // after the last.
          t.insert(t.begin() + at, letter);
          break;
        case 2:
          t.erase(t.begin() + at);
          break;
        default:  // two neighbours (the last with the one before it)
          // With four characters, `at` = 3 is clamped to 2 and swaps the last two, which keeps the
          // second index inside the word.
          std::swap(t[std::min(at, t.size() - 2)], t[std::min(at, t.size() - 2) + 1]);
      }
      // Takes the size after the edit, as an insertion makes the word one character longer and a
      // removal one shorter.
      typo.queries.push_back(joined(t, t.size()));
      typo.intended.push_back(word);
    }
    // Half the pairs from one text (they find it), half from two.
    const std::vector<std::string> other = rng() % 2 ? words : random_words();
    pair.queries.push_back(word + " " + other[rng() % other.size()]);
    pair.intended.push_back(word);
  }
  std::vector<query_set> sets;
  sets.push_back(whole);
  for (query_set& p : prefixes) sets.push_back(p);
  sets.push_back(typo);
  sets.push_back(pair);
  return sets;
}

text_words_t words_by_code(const std::vector<library_row>& rows) {
  text_words_t words;
  for (const library_row& row : rows) {
    for (std::string& w : words_of(row.text)) {
      // Keyed by the same code that search hits carry; the set keeps a word repeated within a text
      // once.
      words[search_result_code(row.id, row.kind)].insert(std::move(w));
    }
  }
  return words;
}

double ranking_share(const query_set& set, const std::vector<search_result_t>& results,
                     const text_words_t& words, std::size_t* counted) {
  // A code missing from the map counts as a text without the word.
  auto holds = [&](std::uint32_t code, auto&& pred) {
    auto it = words.find(code);
    if (it == words.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), pred);
  };
  std::size_t good = 0, total = 0;
  for (std::size_t i = 0; i < set.queries.size() && i < results.size(); ++i) {
    const search_result_t& hits = results[i];
    const std::string& target = set.intended[i];
    auto is_target = [&](const std::string& w) { return w == target; };
    switch (set.kind) {
      case query_class::whole_word:
        ++total;
        // No hits at all is a miss: the query is already in `total` but adds nothing to `good`.
        good += !hits.empty() && holds(hits.front(), is_target);
        break;
      case query_class::prefix:
        ++total;
        good += !hits.empty() && holds(hits.front(), [&](const std::string& w) {
          // A word shorter than the prefix compares unequal, so it cannot match.
          return w.compare(0, target.size(), target) == 0;
        });
        break;
      case query_class::typo: {
        // Leaves out typos whose word no hit holds, so the share measures the order of the hits
        // and not whether the word was found.
        if (std::none_of(hits.begin(), hits.end(),
                         [&](std::uint32_t c) { return holds(c, is_target); })) {
          break;
        }
        ++total;
        const std::size_t top = std::min<std::size_t>(10, hits.size());
        good += std::any_of(hits.begin(), hits.begin() + top,
                            [&](std::uint32_t c) { return holds(c, is_target); });
        break;
      }
      case query_class::two_words:
        *counted = 0;
        return -1;
    }
  }
  *counted = total;
  // -1 tells "nothing counted" apart from a true share of 0; 19 good of 20 gives 0.95.
  return total == 0 ? -1 : static_cast<double>(good) / total;
}

bool report_ranking(const std::vector<query_set>& sets,
                    const std::function<void(const std::string&, search_result_t&)>& search,
                    const text_words_t& words) {
  bool all_ok = true;
  for (const query_set& set : sets) {
    double goal;
    const char* what;
    // Picks the goal by class, and the prefix set by its name, so "prefix 5" must stay spelt as
    // make_queries builds it. Sets without a goal are skipped before any search runs.
    if (set.kind == query_class::whole_word) {
      goal = 1.0, what = "top text holds the word";
    } else if (set.kind == query_class::prefix && set.name == "prefix 5") {
      goal = 0.95, what = "top text has a word with the prefix";
    } else if (set.kind == query_class::typo) {
      goal = 0.95, what = "intended word in the top 10 texts";
    } else {
      continue;
    }
    std::vector<search_result_t> results(set.queries.size());
    for (std::size_t i = 0; i < set.queries.size(); ++i) search(set.queries[i], results[i]);
    std::size_t counted;
    const double share = ranking_share(set, results, words, &counted);
    // A share of -1 is below each goal, so a set with nothing counted is reported as missed.
    const bool ok = share >= goal;
    all_ok = all_ok && ok;
    std::printf("ranking %-14s %6.1f%% of %4zu  %-36s goal >= %3.0f%%  %s\n", set.name.c_str(),
                share * 100, counted, what, goal * 100, ok ? "ok" : "MISSED");
    if (set.kind != query_class::typo) continue;
    // A typo that gives a word of the library, or the beginning of one, must
    // rank that word's texts first: the share of the others.
    std::set<std::string> vocabulary;
    for (const auto& entry : words) vocabulary.insert(entry.second.begin(), entry.second.end());
    query_set others = set;
    others.queries.clear();
    others.intended.clear();
    std::vector<search_result_t> other_results;
    for (std::size_t i = 0; i < set.queries.size(); ++i) {
      const std::string typed = simstring::normalise_text(set.queries[i]);
      // Words starting with `typed` sort together from its lower bound, so one look is enough.
      // With "love" and "night" in the vocabulary, "lov" lands on "love" and is dropped, while
      // "lvoe" lands on "night" and is kept.
      auto it = vocabulary.lower_bound(typed);
      if (it != vocabulary.end() && it->compare(0, typed.size(), typed) == 0) continue;
      others.queries.push_back(set.queries[i]);
      others.intended.push_back(set.intended[i]);
      // Reuses the hits already found, keeping results, queries and intended words at matching
      // indexes.
      other_results.push_back(results[i]);
    }
    // Printed for information only: this share has no goal and does not touch `all_ok`.
    const double other_share = ranking_share(others, other_results, words, &counted);
    std::printf("ranking %-14s %6.1f%% of %4zu  %-36s (typed text no word nor start of one)\n", "",
                other_share * 100, counted, what);
  }
  return all_ok;
}

}  // namespace fuzzy_bench
}  // namespace core2
