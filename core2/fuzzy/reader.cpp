#include "fuzzy/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fuzzy/index_files.h"
#include "fuzzy/measures.h"
#include "fuzzy/ngram_generator.h"
#include "fuzzy/text_normalization.h"
#include "utils/assertion.h"
#include "utils/little_endian.h"
#include "utils/log.h"
#include "utils/utf8.h"

namespace core2 {
namespace simstring {
namespace {

// Longest n-gram length a master header may declare. The library writes 2;
// the bound keeps a damaged header from making one query word cost
// gigabytes of n-grams.
constexpr std::uint32_t kMaxNgramLength = 16;

// A sorted list of word ids inside a mapped file, at any byte offset.
struct posting {
  const unsigned char* ids;
  std::uint32_t num;

  std::uint32_t at(std::size_t i) const { return load_le32(ids + i * 4); }

  bool contains(std::uint32_t id) const {
    std::size_t low = 0, high = num;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      const std::uint32_t v = at(mid);
      if (v < id) {
        low = mid + 1;
      } else if (id < v) {
        high = mid;
      } else {
        return true;
      }
    }
    return false;
  }
};

struct candidate {
  std::uint32_t id;
  int num;  // query n-grams matched so far
};

// Merges `p` into `cands` (sorted by id): ids in both gain one match, new
// ids enter with one.
void merge_posting(std::vector<candidate>& cands, const posting& p,
                   std::vector<candidate>& scratch) {
  scratch.clear();
  scratch.reserve(cands.size() + p.num);
  std::size_t i = 0, j = 0;
  while (i < cands.size() && j < p.num) {
    const std::uint32_t id = p.at(j);
    if (cands[i].id < id) {
      scratch.push_back(cands[i++]);
    } else if (id < cands[i].id) {
      scratch.push_back({id, 1});
      ++j;
    } else {
      scratch.push_back({id, cands[i++].num + 1});
      ++j;
    }
  }
  for (; i < cands.size(); ++i) scratch.push_back(cands[i]);
  for (; j < p.num; ++j) scratch.push_back({p.at(j), 1});
  cands.swap(scratch);
}

typedef sentence_reader::scores_t scores_t;

// Sorts `items` by the 32-bit key(item), ascending, keeping the order of
// equal keys: a radix sort, linear in the number of items, because a short
// query can collect hundreds of thousands of scores.
template <typename Key>
void stable_sort_by(scores_t& items, scores_t& scratch, Key key) {
  if (items.size() < 256) {
    std::stable_sort(items.begin(), items.end(),
                     [&key](const auto& a, const auto& b) { return key(a) < key(b); });
    return;
  }
  constexpr int kBits = 11;
  constexpr std::uint32_t kDigits = 1u << kBits;
  scratch.resize(items.size());
  for (int shift = 0; shift < 32; shift += kBits) {
    std::size_t starts[kDigits + 1] = {};
    for (const auto& item : items) ++starts[((key(item) >> shift) & (kDigits - 1)) + 1];
    if (std::count(starts + 1, starts + kDigits + 1, items.size()) == 1) continue;  // one digit
    for (std::uint32_t d = 0; d < kDigits; ++d) starts[d + 1] += starts[d];
    for (const auto& item : items) scratch[starts[(key(item) >> shift) & (kDigits - 1)]++] = item;
    items.swap(scratch);
  }
}

// Sorts `scores` by code and keeps the best score of each code (with the
// place that came with it).
void best_by_code(scores_t& scores, scores_t& scratch) {
  stable_sort_by(scores, scratch, [](const auto& item) { return item.code; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (out > 0 && scores[out - 1].code == scores[i].code) {
      if (scores[out - 1].score < scores[i].score) scores[out - 1] = scores[i];
    } else {
      scores[out++] = scores[i];
    }
  }
  scores.resize(out);
}

// Sorts `scores` by score, highest first, and equal scores by place.
void sort_by_score(scores_t& scores, scores_t& scratch) {
  stable_sort_by(scores, scratch, [](const auto& item) { return item.place; });
  stable_sort_by(scores, scratch, [](const auto& item) {
    // The float's bits made to order like the float, then reversed.
    std::uint32_t bits;
    const float score = item.score == 0 ? 0.0f : item.score;  // -0 ranks as 0
    std::memcpy(&bits, &score, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~bits;
  });
}

// Whether a code's kind passes the kind mask (shifted to the kind's bits).
bool passes_mask(std::uint32_t code, std::uint32_t mask) {
  return (code & mask) != 0 || (code & 0xFF000000u) == mask;
}

// The order of hits: score descending (-0 as 0), then place, then code;
// what sort_by_score gives to codes sorted by code.
bool ranks_before(const sentence_reader::scored_text& a, const sentence_reader::scored_text& b) {
  const float sa = a.score == 0 ? 0.0f : a.score;
  const float sb = b.score == 0 ? 0.0f : b.score;
  if (sa != sb) return sa > sb;
  if (a.place != b.place) return a.place < b.place;
  return a.code < b.code;
}

// Orders the best `limit` of `scores` (sorted by code) first and drops the
// rest.
void keep_best(scores_t& scores, std::size_t limit, scores_t& scratch) {
  if (limit >= scores.size()) {
    sort_by_score(scores, scratch);
    return;
  }
  std::partial_sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(limit),
                    scores.end(), ranks_before);
  scores.resize(limit);
}

// Keeps the codes of `total` that `word` has too, adding the word's score.
void intersect_scores(scores_t& total, const scores_t& word) {
  std::size_t out = 0, j = 0;
  for (std::size_t i = 0; i < total.size(); ++i) {
    while (j < word.size() && word[j].code < total[i].code) ++j;
    if (j == word.size()) break;
    if (word[j].code == total[i].code) {
      total[out++] = {total[i].code, total[i].score + word[j].score,
                      std::max(total[i].place, word[j].place)};
    }
  }
  total.resize(out);
}

}  // namespace

void ngramdb_reader_base::reset_indices(std::uint32_t max_size) {
  _indices.clear();
  _indices.resize(max_size);
  _max_size = max_size;
}

const cdbpp::database* ngramdb_reader_base::open_index(std::uint32_t k) {
  if (k == 0 || k > _max_size) return nullptr;
  std::unique_ptr<database_file>& entry = _indices[k - 1];
  if (!entry) entry = std::make_unique<database_file>();
  if (entry->db.is_open()) return &entry->db;
  if (!entry->file.open(ngram_database_name(_name, k))) return nullptr;
  try {
    entry->db.open(entry->file.data(), entry->file.size());
  } catch (const cdbpp::cdbpp_exception&) {
    entry->file.close();
    throw;
  }
  return &entry->db;
}

template <typename measure_t>
void ngramdb_reader_base::overlapjoin(const std::vector<std::string>& ngrams, double alpha,
                                      std::vector<std::uint32_t>& results,
                                      std::vector<match_size>* sizes) {
  const int q = static_cast<int>(ngrams.size());
  if (q == 0) return;
  const std::int64_t lower = std::max(measure_t::min_size(q, alpha), 1);
  const std::int64_t upper =
      std::min<std::int64_t>(measure_t::max_size(q, alpha), std::int64_t{_max_size});
  std::vector<posting> postings;
  std::vector<candidate> cands, scratch;
  for (std::int64_t r = lower; r <= upper; ++r) {
    const cdbpp::database* db = open_index(static_cast<std::uint32_t>(r));
    if (db == nullptr) continue;

    postings.clear();
    for (const std::string& ngram : ngrams) {
      std::size_t vsize;
      const unsigned char* value = db->get(ngram.data(), ngram.size(), &vsize);
      if (vsize % 4 != 0) throw cdbpp::cdbpp_exception("A list of word ids has a broken length.");
      postings.push_back({value, static_cast<std::uint32_t>(vsize / 4)});
    }
    std::stable_sort(postings.begin(), postings.end(),
                     [](const posting& a, const posting& b) { return a.num < b.num; });

    // A word must share at least one n-gram to be found at all.
    const int m = std::max(measure_t::min_match(q, static_cast<int>(r), alpha), 1);
    if (m > q) continue;

    // Outputs a word that has reached m; its n-grams among the postings from
    // `unseen` on are counted only when the sizes are wanted.
    auto output = [&](const candidate& c, int unseen) {
      results.push_back(c.id);
      if (sizes == nullptr) return;
      std::uint32_t shared = static_cast<std::uint32_t>(c.num);
      for (int j = unseen; j < q; ++j) shared += postings[j].contains(c.id) ? 1 : 0;
      sizes->push_back({static_cast<std::uint32_t>(r), shared});
    };

    // Only a word in one of the q - m + 1 shortest postings can reach m.
    cands.clear();
    for (int i = 0; i < q - m + 1; ++i) merge_posting(cands, postings[i], scratch);
    if (cands.empty()) continue;

    // The longer postings are only probed.
    for (int i = q - m + 1; i < q; ++i) {
      scratch.clear();
      for (candidate c : cands) {
        if (postings[i].contains(c.id)) ++c.num;
        if (c.num >= m) {
          output(c, i + 1);
        } else if (c.num + (q - i - 1) >= m) {
          scratch.push_back(c);
        }
      }
      cands.swap(scratch);
      if (cands.empty()) break;
    }
    for (const candidate& c : cands) {
      if (c.num >= m) output(c, q);
    }
  }
}

bool reader::open(const std::string& name) {
  close();
  if (!_master.open(name)) {
    _error += "Failed to open the master file: " + name;
    return false;
  }
  const unsigned char* p = _master.data();
  const std::uint32_t size = _master.size();
  const char* failure = nullptr;
  if (size < kMasterHeaderSize || std::memcmp(p, "SSDB", 4) != 0) {
    failure = "Incorrect file format";
  } else if (load_le32(p + 4) != kMasterByteOrderMark) {
    failure = "Incompatible byte order";
  } else if (load_le32(p + 8) != kMasterVersion) {
    failure = "Incompatible stream version";
  } else if (load_le32(p + 12) != size) {
    failure = "Inconsistent chunk size";
  } else {
    const std::uint32_t n = load_le32(p + 20);
    const std::uint32_t max_size = load_le32(p + 32);
    // A word of L characters has at most L + n - 1 n-grams, and its bytes
    // and NUL lie in the file: a larger M can only come from damage, and
    // would send every search through millions of missing counts.
    if (n < 1 || n > kMaxNgramLength ||
        std::uint64_t{max_size} > std::uint64_t{size} - kMasterHeaderSize + n) {
      failure = "Incorrect file format";
    } else {
      _char_size = load_le32(p + 16);
      _ngram_length = static_cast<int>(n);
      _marks = load_le32(p + 24) != 0;
      _name = name;
      reset_indices(max_size);
      return true;
    }
  }
  _error += failure;
  _master.close();
  return false;
}

void reader::close() {
  reset_indices(0);
  _master.close();
  _name.clear();
}

void reader::retrieve(const std::string& word, int measure, double alpha,
                      std::vector<std::uint32_t>& ids, std::vector<float>* similarities) {
  _ngrams.clear();
  ngram_generator(_ngram_length, _marks)(word, _ngrams);
  const std::size_t first = ids.size();
  _sizes.clear();
  std::vector<match_size>* sizes = similarities != nullptr ? &_sizes : nullptr;
  switch (measure) {
    case measure_exact:
      overlapjoin<measure::exact>(_ngrams, alpha, ids, sizes);
      break;
    case measure_dice:
      overlapjoin<measure::dice>(_ngrams, alpha, ids, sizes);
      break;
    case measure_cosine:
      overlapjoin<measure::cosine>(_ngrams, alpha, ids, sizes);
      break;
    case measure_jaccard:
      overlapjoin<measure::jaccard>(_ngrams, alpha, ids, sizes);
      break;
    case measure_overlap:
      overlapjoin<measure::overlap>(_ngrams, alpha, ids, sizes);
      break;
    case measure_relaxed_overlap:
      overlapjoin<measure::relaxed_overlap>(_ngrams, alpha, ids, sizes);
      break;
    default:
      HV_ASSERT(false && "unknown similarity measure");
  }
  if (similarities == nullptr) return;
  // The found words are read from the master file, where an id is the
  // offset of the word's bytes, which end at a NUL.
  const char* master = reinterpret_cast<const char*>(_master.data());
  const std::size_t master_size = _master.size();
  const std::uint32_t query_size = static_cast<std::uint32_t>(_ngrams.size());
  for (std::size_t i = first; i < ids.size(); ++i) {
    const std::uint32_t id = ids[i];
    const void* end = id >= kMasterHeaderSize && id < master_size
                          ? std::memchr(master + id, 0, master_size - id)
                          : nullptr;
    if (end == nullptr) throw cdbpp::cdbpp_exception("A word id names no word of the master file.");
    const std::size_t length =
        static_cast<std::size_t>(static_cast<const char*>(end) - (master + id));
    similarities->push_back(
        word_similarity(word, query_size, master + id, length, _sizes[i - first]));
  }
}

namespace {

constexpr std::size_t kMaxEditLength = 64;

// The characters of [p, end) into `out`; false when there are more than
// kMaxEditLength.
bool code_points(const char* p, const char* end, std::uint32_t* out, std::size_t& count) {
  count = 0;
  while (p < end) {
    if (count == kMaxEditLength) return false;
    out[count++] = utf8_next<utf8_policy::lenient>(p, end);
  }
  return true;
}

// Edits (insert, remove, replace, swap of neighbours) from a to b.
std::size_t edit_distance(const std::uint32_t* a, std::size_t la, const std::uint32_t* b,
                          std::size_t lb) {
  std::size_t rows[3][kMaxEditLength + 1];
  std::size_t *before = rows[0], *previous = rows[1], *current = rows[2];
  for (std::size_t j = 0; j <= lb; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= la; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= lb; ++j) {
      std::size_t d = std::min(
          {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, before[j - 2] + 1);
      }
      current[j] = d;
    }
    std::size_t* oldest = before;
    before = previous;
    previous = current;
    current = oldest;
  }
  return previous[lb];
}

}  // namespace

float word_similarity(const std::string& query, std::uint32_t query_size, const char* word,
                      std::size_t word_length, const ngramdb_reader_base::match_size& match) {
  if (word_length == query.size() && std::memcmp(word, query.data(), word_length) == 0) {
    return 1.0f;
  }
  const double dice =
      std::min(1.0, 2.0 * match.shared / (static_cast<double>(query_size) + match.size));
  if (word_length > query.size() && std::memcmp(word, query.data(), query.size()) == 0) {
    // Kept below 1 so that the word itself always ranks first.
    return std::min(static_cast<float>(0.9 + 0.1 * dice), 0.999f);
  }
  std::uint32_t a[kMaxEditLength], b[kMaxEditLength];
  std::size_t la, lb;
  if (!code_points(query.data(), query.data() + query.size(), a, la) ||
      !code_points(word, word + word_length, b, lb)) {
    return static_cast<float>(0.89 * dice);
  }
  const std::size_t longer = std::max(la, lb);
  const double edits = static_cast<double>(edit_distance(a, la, b, lb));
  return static_cast<float>(0.89 * (1.0 - std::min(edits, static_cast<double>(longer)) / longer));
}

sentence_reader::sentence_reader(const std::string& name, word_splitter& splitter)
    : _path(name), _splitter(&splitter) {}

sentence_reader::~sentence_reader() { close(); }

bool sentence_reader::open(const std::string& name) {
  close();
  if (_six_file.open(sentence_database_name(name))) {
    try {
      _six.open(_six_file.data(), _six_file.size());
    } catch (const cdbpp::cdbpp_exception& e) {
      _error += std::string(e.what()) + ": " + sentence_database_name(name);
    }
    if (_six.is_open() && reader::open(name)) {
      // Every per-count database is mapped (and read ahead) now rather than
      // by the searches that first need it. A damaged one stays closed
      // here; the search that needs it finds the damage.
      for (std::uint32_t k = 1; k <= max_size(); ++k) {
        try {
          open_index(k);
        } catch (const cdbpp::cdbpp_exception&) {
        }
      }
      return true;
    }
  }
  close();
  return false;
}

void sentence_reader::close() {
  _six.close();
  _six_file.close();
  reader::close();
}

int sentence_reader::search(const std::string& query, search_result_t& codes,
                            search_result_by_type_t& by_kind, std::uint8_t kind_mask, double alpha,
                            int measure, std::size_t limit) {
  HV_ASSERT(measure >= measure_exact && measure <= measure_relaxed_overlap);
  _damaged = false;
  if (!_six.is_open()) {
    const std::size_t known_errors = _error.size();
    if (!open(_path)) {
      // A missing index is no error (nothing was built yet); a refused one
      // is worth a line.
      if (_error.size() > known_errors) {
        write_error_log("sentence_reader::search: %s", _error.c_str() + known_errors);
        _damaged = true;
      }
      return -1;
    }
    if (char_size() != 1) return -2;
  }
  const std::string normalised = normalise_text(query);
  const std::size_t before = codes.size();
  try {
    retrieve(normalised, measure, *_splitter, kind_mask, alpha, limit, codes, by_kind);
  } catch (const cdbpp::cdbpp_exception& e) {
    write_error_log("sentence_reader::search: damaged index %s: %s", _path.c_str(), e.what());
    _damaged = true;
    return -1;
  }
  return static_cast<int>(codes.size() - before);
}

const unsigned char* sentence_reader::texts_of(std::uint32_t id, std::size_t* size) {
  char key[4];
  store_le32(key, id);
  const unsigned char* value = _six.get(key, sizeof key, size);
  if (value == nullptr || *size == 0 || *size % 4 != 0) {
    throw cdbpp::cdbpp_exception("A word of the index has no list of texts.");
  }
  return value;
}

void sentence_reader::retrieve(const std::string& query, int measure, word_splitter& splitter,
                               std::uint8_t kind_mask, double alpha, std::size_t limit,
                               search_result_t& codes, search_result_by_type_t& by_kind) {
  const std::uint32_t mask = static_cast<std::uint32_t>(kind_mask) << 24;
  auto passes = [mask](std::uint32_t code) { return passes_mask(code, mask); };
  // Kept between searches: a short query collects hundreds of thousands of
  // scores, and fresh buffers would be paged in anew each time.
  scores_t& total = _total;
  scores_t& word_scores = _word_scores;
  scores_t& scratch = _scratch;
  std::vector<std::uint32_t>& ids = _ids;
  std::vector<float>& similarities = _similarities;
  total.clear();
  if (limit == 0) return;
  std::size_t words = 0;
  splitter.start(query);
  while (splitter.next()) ++words;
  bool first = true;
  splitter.start(query);
  while (splitter.next()) {
    ids.clear();
    similarities.clear();
    reader::retrieve(splitter.word(), measure, alpha, ids, &similarities);
    if (ids.empty()) return;
    if (words == 1 && limit != no_limit) {
      // One word: its best texts are found without reading all of them.
      best_texts_of_one_word(mask, limit);
      if (total.empty()) return;
      break;
    }

    // A text scores the similarity of its most similar candidate word.
    word_scores.clear();
    for (std::size_t g = 0; g < ids.size(); ++g) {
      std::size_t vsize;
      const unsigned char* value = texts_of(ids[g], &vsize);
      std::uint32_t place = 0;
      for (std::size_t i = 0; i < vsize; i += 4) {
        const std::uint32_t code = load_le32(value + i);
        if (!is_search_result_code(code)) {
          throw cdbpp::cdbpp_exception("A list of texts holds a code that names no row.");
        }
        if (passes(code)) word_scores.push_back({code, similarities[g], place++});
      }
    }
    if (word_scores.empty()) return;
    best_by_code(word_scores, scratch);

    // Only texts matched by every query word remain.
    if (first) {
      total.swap(word_scores);
      first = false;
    } else {
      intersect_scores(total, word_scores);
    }
    if (total.empty()) return;
  }

  keep_best(total, limit, scratch);
  for (const auto& hit : total) {
    codes.push_back(hit.code);
    by_kind[static_cast<std::uint8_t>(hit.code >> 24)].push_back(hit.code & 0xFFFFFF);
  }
}

void sentence_reader::best_texts_of_one_word(std::uint32_t mask, std::size_t limit) {
  auto passes = [mask](std::uint32_t code) { return passes_mask(code, mask); };
  // The candidate words, most similar first; equal ones in the join's order,
  // which is the order in which the unlimited search meets them.
  _word_order.resize(_ids.size());
  for (std::uint32_t g = 0; g < _word_order.size(); ++g) _word_order[g] = g;
  std::stable_sort(
      _word_order.begin(), _word_order.end(),
      [this](std::uint32_t a, std::uint32_t b) { return _similarities[a] > _similarities[b]; });
  // A text's score is that of the first (most similar) of its words met;
  // its place comes from there too. Once `limit` texts are known after a
  // whole group of equally similar words, every text not met yet scores
  // less than all of them.
  scores_t& total = _total;
  scores_t& scratch = _scratch;
  total.clear();
  for (std::size_t at = 0; at < _word_order.size();) {
    const float group = _similarities[_word_order[at]];
    for (; at < _word_order.size() && _similarities[_word_order[at]] == group; ++at) {
      std::size_t vsize;
      const unsigned char* value = texts_of(_ids[_word_order[at]], &vsize);
      std::uint32_t place = 0;
      for (std::size_t i = 0; i < vsize; i += 4) {
        const std::uint32_t code = load_le32(value + i);
        if (!is_search_result_code(code)) {
          throw cdbpp::cdbpp_exception("A list of texts holds a code that names no row.");
        }
        if (passes(code)) total.push_back({code, group, place++});
      }
    }
    // Drop the repeated texts, keeping the first meeting of each.
    stable_sort_by(total, scratch, [](const auto& item) { return item.code; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < total.size(); ++i) {
      if (out == 0 || total[out - 1].code != total[i].code) total[out++] = total[i];
    }
    total.resize(out);
    if (total.size() >= limit) break;
  }
}

}  // namespace simstring
}  // namespace core2
