#include "fingerprint_matcher.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace stand_in {
namespace {

constexpr std::size_t kHalfValues = 1u << 16;
// Halves compared at once.
constexpr std::size_t kHalfBlock = 32;
// A half shared by more words than this says nothing about where a query
// lies (silence, a held tone): it is not probed.
constexpr std::size_t kMaxPostings = 4096;
// Every voted alignment is scored, best-voted first, each at its offset and
// the offsets next to it (a recording rarely starts on a frame of the
// song's, so its votes spread over neighbouring offsets). In a noisy room
// the right alignment may have fewer votes than hundreds of chance ones.
// Scoring is bounded by the words it compares, so that a huge upload costs
// no more than about 50 ms; the best-voted kMinCandidates are always scored.
constexpr long kSpread = 2;
constexpr std::size_t kScoringBudget = std::size_t{1} << 25;
constexpr std::size_t kMinCandidates = 32;
// The screen: every 8th word; an alignment whose sample disagrees in more
// than 46 % of its bits is not worth comparing in full (a match that could
// be accepted disagrees in well under 41 %).
constexpr long kScreenStride = 8;
constexpr double kScreenRate = 0.46;
// Two songs whose words disagree in fewer than a tenth of their bits where
// a query lies in both are the same recording; at most this many copies of
// a match are passed over when choosing the runner-up.
constexpr double kSameRecordingRate = 0.1;
constexpr std::size_t kMaxCopies = 8;
// The matched song elsewhere in time: alignments at least kOwnApart words
// (two frames' length, 0.74 s) from the match, screened on every
// kOwnStride-th word, the kOwnCompared best-screened compared in full. The
// screen compares at most kScoringBudget words: beyond (an upload far
// longer than a recording against a long song) it screens every so many
// offsets.
constexpr long kOwnApart = 64;
constexpr long kOwnStride = 4;
constexpr std::size_t kOwnCompared = 8;
// A recording is compared in the song's time stretched by at most this
// many words (2.5 % of an 8 s recording is 17).
constexpr long kMaxStretch = 24;
// How many candidates ahead their words are fetched.
constexpr std::size_t kFetchAhead = 4;
// The votes one query may cast (8 bytes each, twice over while they are
// sorted): an 8 s recording casts well under a million at 10,000 songs; an
// upload of words that open full buckets again and again stops voting at
// the word that reaches this. Room beyond kKeptVotes is given back after
// the match.
constexpr std::size_t kMaxVotes = std::size_t{1} << 24;
constexpr std::size_t kKeptVotes = std::size_t{1} << 21;

// Sorts 64-bit keys in `keys` (LSD radix, 16 bits a pass; a pass whose
// digit all keys share is left out), with `spare` as room of the same size
// and `counts` for the digits' counts.
void sort_keys(std::vector<std::uint64_t>* keys, std::vector<std::uint64_t>* spare,
               std::vector<std::uint32_t>* counts) {
  constexpr int kDigitBits = 16;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  const std::size_t n = keys->size();
  if (n < 2) return;
  spare->resize(n);
  counts->resize(kDigits);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::uint32_t* count = counts->data();
    std::fill(count, count + kDigits, 0);
    const std::uint64_t* from = keys->data();
    for (std::size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & (kDigits - 1)];
    if (count[(from[0] >> shift) & (kDigits - 1)] == n) continue;
    std::uint32_t at = 0;
    for (std::size_t d = 0; d < kDigits; ++d) {
      const std::uint32_t c = count[d];
      count[d] = at;
      at += c;
    }
    std::uint64_t* to = spare->data();
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & (kDigits - 1)]++] = from[i];
    keys->swap(*spare);
  }
}

// Counts by 64-bit key in one flat table (open addressing, linear probing):
// the alignments one query compared, without an allocation for each key.
// The key of all ones is not a key.
class key_counts {
 public:
  // Empties it for about `expected` keys; the table is kept from one use
  // to the next unless it is far too small or too large.
  void reset(std::size_t expected) {
    std::size_t capacity = 1024;
    while (capacity < 2 * expected) capacity *= 2;
    if (_keys.size() < capacity || _keys.size() > 16 * capacity) {
      resize(capacity);
    } else if (_size > 0) {
      std::fill(_keys.begin(), _keys.end(), kNone);
      std::fill(_counts.begin(), _counts.end(), 0);
    }
    _size = 0;
  }

  // The count of `key`, made 0 when it is new.
  std::uint32_t& operator[](std::uint64_t key) {
    std::size_t at = slot(key);
    if (_keys[at] == key) return _counts[at];
    if (2 * (_size + 1) > _keys.size()) {
      grow();
      at = slot(key);
    }
    _keys[at] = key;
    ++_size;
    return _counts[at];
  }
  std::size_t size() const { return _size; }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // Where `key` is, or the empty slot where it would go.
  std::size_t slot(std::uint64_t key) const {
    std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> _shift);
    while (_keys[at] != kNone && _keys[at] != key) at = (at + 1) & (_keys.size() - 1);
    return at;
  }
  void resize(std::size_t capacity) {
    _keys.assign(capacity, kNone);
    _counts.assign(capacity, 0);
    _shift = 64;
    for (std::size_t c = capacity; c > 1; c /= 2) --_shift;
  }
  void grow() {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> counts;
    keys.swap(_keys);
    counts.swap(_counts);
    resize(2 * keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == kNone) continue;
      const std::size_t at = slot(keys[i]);
      _keys[at] = keys[i];
      _counts[at] = counts[i];
    }
  }

  std::vector<std::uint64_t> _keys;
  std::vector<std::uint32_t> _counts;
  std::size_t _size = 0;
  int _shift = 64;
};

// The most significant alignment of a song compared in full.
struct alignment {
  double significance = 0;
  long offset = 0;
};

}  // namespace

// What one match works in, kept from one match to the next (tables of
// megabytes, which would otherwise be allocated and faulted in anew).
struct fingerprint_catalogue::working_space {
  // The votes, one key a vote (song, offset from kOffsetBias), sorted so
  // that an alignment's votes lie together and its neighbours' next to
  // them.
  std::vector<std::uint64_t> votes;
  std::vector<std::uint64_t> sort_room;
  std::vector<std::uint32_t> digit_counts;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> ranked;
  key_counts scored;
  std::vector<alignment> song_best;
  std::vector<char> compared;
  std::vector<std::uint32_t> compared_songs;
};

namespace {

std::uint32_t half(std::uint32_t word, int which) {
  return which == 0 ? word & 0xffffu : word >> 16;
}

// Bits set, without the library call that __builtin_popcount becomes on
// x86-64 CPUs the build cannot assume to count bits; the comparison loops
// are vectorised over it.
inline std::uint32_t bits_set(std::uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return (x * 0x01010101u) >> 24;
}

// Bits set in each of `n` halves, by the same arithmetic as bits_set in
// 16-bit lanes (vectorised).
inline void half_bits(const std::uint16_t* halves, std::uint16_t with, std::uint16_t* bits) {
  for (std::size_t k = 0; k < kHalfBlock; ++k) {
    std::uint16_t x = static_cast<std::uint16_t>(halves[k] ^ with);
    x = static_cast<std::uint16_t>(x - ((x >> 1) & 0x5555u));
    x = static_cast<std::uint16_t>((x & 0x3333u) + ((x >> 2) & 0x3333u));
    x = static_cast<std::uint16_t>((x + (x >> 4)) & 0x0f0fu);
    bits[k] = static_cast<std::uint16_t>((x + (x >> 8)) & 0x1fu);
  }
}

// Calls found(k) for each k < n whose halves[k] differs from `with` in
// `least` to `most` bits. Blocks of halves are counted in vector lanes and
// passed over at once when none is near, as nearly all are.
template <typename Found>
void near_words(const std::uint16_t* halves, std::size_t n, std::uint16_t with, int least, int most,
                Found found) {
  const auto span = static_cast<std::uint16_t>(most - least);
  std::size_t k0 = 0;
  for (; k0 + kHalfBlock <= n; k0 += kHalfBlock) {
    std::uint16_t bits[kHalfBlock];
    half_bits(halves + k0, with, bits);
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kHalfBlock; ++k)
      any |= static_cast<std::uint16_t>(static_cast<std::uint16_t>(bits[k] - least) <= span);
    if (any == 0) continue;
    for (std::size_t k = 0; k < kHalfBlock; ++k)
      if (static_cast<std::uint16_t>(bits[k] - least) <= span) found(k0 + k);
  }
  for (std::size_t k = k0; k < n; ++k) {
    const auto d = static_cast<std::uint16_t>(bits_set(halves[k] ^ with));
    if (static_cast<std::uint16_t>(d - least) <= span) found(k);
  }
}

// Two words within max_vote_distance bits agree in one of their halves to
// at most this many bits.
constexpr int kHalfDistance = fingerprint_catalogue::max_vote_distance / 2;

// Every 16-bit mask of at most kHalfDistance bits, 0 first.
const std::vector<std::uint32_t>& half_flips() {
  static const std::vector<std::uint32_t> flips = [] {
    std::vector<std::uint32_t> all;
    for (std::uint32_t mask = 0; mask < kHalfValues; ++mask) {
      if (bits_set(mask) <= static_cast<std::uint32_t>(kHalfDistance)) all.push_back(mask);
    }
    return all;
  }();
  return flips;
}

// Where the song's words at the match and at another place differ
// (differing bits), how often the query agrees with the match's.
struct sides_count {
  std::uint32_t differing = 0, with_match = 0;
  // (share agreeing with the match - 0.5) x the square root of the bits; 0
  // where nothing differs.
  double sides() const {
    return differing == 0 ? 0
                          : (static_cast<double>(with_match) / differing - 0.5) *
                                std::sqrt(static_cast<double>(differing));
  }
};

// Over the query's words [first, last), against `words` at the match's
// offset and at `offset`, each query word i at at[i] from them.
sides_count sides_of(const std::vector<std::uint32_t>& query,
                     const std::vector<std::uint32_t>& words, long matched_offset, long offset,
                     long first, long last, const std::vector<long>& at) {
  sides_count count;
  for (long i = first; i < last; ++i) {
    const std::uint32_t matched = words[at[i] + matched_offset];
    const std::uint32_t apart = matched ^ words[at[i] + offset];
    count.differing += bits_set(apart);
    count.with_match += bits_set(apart & ~(query[i] ^ matched));
  }
  return count;
}

}  // namespace

double fingerprint_catalogue::significance(double bit_error_rate, std::size_t overlap) {
  return (0.5 - bit_error_rate) * std::sqrt(static_cast<double>(overlap));
}

bool fingerprint_catalogue::accepted(const fingerprint_match& m) {
  const double best = m.significance, runner_up = m.runner_up_significance;
  const bool apart_from_others = best >= runner_up_ratio * runner_up ||
                                 (best >= sure_significance && best >= sure_ratio * runner_up);
  const bool apart_in_time =
      m.sides_with_match >= min_sides_with_match || best >= sure_in_time_significance;
  return best >= min_significance && m.drift <= max_drift && apart_from_others && apart_in_time;
}

fingerprint_catalogue::time_map::time_map(std::size_t size, long stretch_by)
    : stretch(stretch_by), at(size) {
  const double per_word =
      size > 1 ? static_cast<double>(stretch) / static_cast<double>(size - 1) : 0;
  for (std::size_t i = 0; i < size; ++i)
    at[i] = static_cast<long>(i) + std::lround(per_word * static_cast<double>(i));
}

void fingerprint_catalogue::time_map::overlap(long offset, long song_size, long* first,
                                              long* last) const {
  *first = std::lower_bound(at.begin(), at.end(), -offset) - at.begin();
  *last = std::lower_bound(at.begin(), at.end(), song_size - offset) - at.begin();
  if (*last < *first) *last = *first;
}

fingerprint_catalogue::fitted_time fingerprint_catalogue::fit_time(
    const std::vector<std::uint32_t>& query, const std::vector<std::uint32_t>& words, long offset) {
  // Every stretch and offset on every other word (fewer for an upload far
  // longer than a recording, so that the search compares at most
  // kScoringBudget words, and at most kMaxStretch words of stretch); the
  // best in full.
  const auto size = static_cast<long>(query.size());
  const long song_size = static_cast<long>(words.size());
  const long most = std::min(
      kMaxStretch, static_cast<long>(std::ceil(max_speed_change * static_cast<double>(size))));
  const auto searched = static_cast<std::size_t>((2 * most + 1) * (2 * kDriftSearch + 1));
  const long stride = std::max(2L, static_cast<long>(searched * query.size() / kScoringBudget + 1));
  fitted_time best;
  double best_screened = -1;
  for (long stretch = -most; stretch <= most; ++stretch) {
    const time_map map(query.size(), stretch);
    for (long o = offset - kDriftSearch; o <= offset + kDriftSearch; ++o) {
      long first = 0, last = 0;
      map.overlap(o, song_size, &first, &last);
      if (last - first < static_cast<long>(min_overlap)) continue;
      std::uint32_t errors = 0, sampled = 0;
      for (long i = first; i < last; i += stride, ++sampled)
        errors += bits_set(query[i] ^ words[o + map.at[i]]);
      const double z =
          significance(errors / (32.0 * sampled), static_cast<std::size_t>(last - first));
      if (z > best_screened) {
        best_screened = z;
        best.offset = o;
        best.stretch = stretch;
      }
    }
  }
  if (best_screened < 0) return best;
  const time_map map(query.size(), best.stretch);
  long first = 0, last = 0;
  map.overlap(best.offset, song_size, &first, &last);
  std::uint32_t errors = 0;
  for (long i = first; i < last; ++i) errors += bits_set(query[i] ^ words[best.offset + map.at[i]]);
  best.overlap = static_cast<std::size_t>(last - first);
  best.rate = errors / (32.0 * static_cast<double>(best.overlap));
  best.significance = significance(best.rate, best.overlap);
  return best;
}

long fingerprint_catalogue::drift_of(const std::vector<std::uint32_t>& query,
                                     const std::vector<std::uint32_t>& words, long offset,
                                     const time_map& map) {
  const long song_size = static_cast<long>(words.size());
  long first = 0, last = 0;
  map.overlap(offset, song_size, &first, &last);
  const long part = (last - first) / kDriftParts;
  long least = 0, most = 0;
  for (long p = 0; p < kDriftParts; ++p) {
    const long a = first + p * part, b = a + part;
    // Nearest the match first, so that a tie keeps the match's own offset.
    long found = 0;
    std::uint32_t fewest = std::numeric_limits<std::uint32_t>::max();
    for (long step = 0; step <= 2 * kDriftSearch; ++step) {
      const long d = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
      if (b <= a || offset + map.at[a] + d < 0 || offset + map.at[b - 1] + d >= song_size) continue;
      std::uint32_t errors = 0;
      for (long i = a; i < b; ++i) errors += bits_set(query[i] ^ words[offset + map.at[i] + d]);
      if (errors < fewest) {
        fewest = errors;
        found = d;
      }
    }
    least = p == 0 ? found : std::min(least, found);
    most = p == 0 ? found : std::max(most, found);
  }
  return most - least;
}

std::vector<std::uint32_t> fingerprint_words(const std::string& bytes, std::size_t max_words) {
  const std::size_t count = std::min(bytes.size() / 4, max_words);
  std::vector<std::uint32_t> words(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
    words[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  return words;
}

fingerprint_catalogue::fingerprint_catalogue() : _work(new working_space) { clear(); }

fingerprint_catalogue::~fingerprint_catalogue() = default;

void fingerprint_catalogue::clear() {
  _songs.clear();
  _song_of.clear();
  for (auto& index : _halves) index.assign(kHalfValues, {});
  _first_places.clear();
  _next_place = 0;
  _live_places = 0;
  _live_songs = 0;
}

void fingerprint_catalogue::add(const std::string& song_id, std::vector<std::uint32_t> words) {
  const auto song = static_cast<std::uint32_t>(_songs.size());
  _song_of[song_id] = song;
  _songs.push_back(stored_song{song_id, std::move(words)});
  if (!_songs[song].words.empty()) ++_live_songs;
  index_song(song);
}

void fingerprint_catalogue::set(const std::string& song_id, std::vector<std::uint32_t> words) {
  // Too short to be matched: the song keeps no words.
  if (words.size() < min_overlap) words.clear();
  auto known = _song_of.find(song_id);
  if (known == _song_of.end()) {
    if (!words.empty()) add(song_id, std::move(words));
    return;
  }
  const std::uint32_t song = known->second;
  unindex(song);
  stored_song& stored = _songs[song];
  if (!stored.words.empty()) --_live_songs;
  stored.words = std::move(words);
  if (!stored.words.empty()) ++_live_songs;
  index_song(song);
}

void fingerprint_catalogue::unindex(std::uint32_t song) {
  stored_song& stored = _songs[song];
  if (stored.words.empty()) return;
  // Out of every bucket its words opened, each bucket filtered once: a
  // long song's words open most of the buckets, many of them more than
  // once.
  const std::uint32_t first = stored.first_place;
  const auto size = static_cast<std::uint32_t>(stored.words.size());
  std::vector<bool> opened(kHalfValues);
  for (int which = 0; which < 2; ++which) {
    opened.assign(kHalfValues, false);
    for (std::uint32_t word : stored.words) opened[half(word, which)] = true;
    for (std::uint32_t h = 0; h < kHalfValues; ++h) {
      if (!opened[h]) continue;
      bucket& b = _halves[which][h];
      std::size_t kept = 0;
      for (std::size_t k = 0; k < b.places.size(); ++k) {
        if (b.places[k] - first < size) continue;  // one of the song's words
        b.others[kept] = b.others[k];
        b.places[kept] = b.places[k];
        ++kept;
      }
      b.others.resize(kept);
      b.places.resize(kept);
      // A bucket that held a long song's words gives their room back.
      if (b.places.capacity() > 2 * kept + 64) {
        b.others.shrink_to_fit();
        b.places.shrink_to_fit();
      }
    }
  }
  _live_places -= size;
}

void fingerprint_catalogue::index_song(std::uint32_t song) {
  const std::vector<std::uint32_t>& words = _songs[song].words;
  if (words.empty()) return;
  // Places are never reused: the ranges of words replaced or removed stay
  // unused. Once they are more than the words indexed (or the next range
  // would not fit in a place's 32 bits) the index is built anew, without
  // them and without the songs that have no words left.
  const std::uint64_t unused = _next_place - _live_places;
  if (unused > std::max<std::uint64_t>(_live_places, kMinUnusedPlaces) ||
      _next_place + std::uint64_t{words.size()} > std::numeric_limits<std::uint32_t>::max()) {
    rebuild();
    return;
  }
  index_words(song, words);
}

void fingerprint_catalogue::rebuild() {
  std::vector<stored_song> songs;
  songs.reserve(_live_songs);
  for (stored_song& s : _songs)
    if (!s.words.empty()) songs.push_back(std::move(s));
  clear();
  for (stored_song& s : songs) add(s.id, std::move(s.words));
}

void fingerprint_catalogue::index_words(std::uint32_t song,
                                        const std::vector<std::uint32_t>& words) {
  if (words.empty()) return;
  const std::uint32_t first = _next_place;
  _songs[song].first_place = first;
  _first_places.emplace_back(first, song);
  _next_place += static_cast<std::uint32_t>(words.size());
  _live_places += words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int which = 0; which < 2; ++which) {
      bucket& b = _halves[which][half(words[i], which)];
      b.others.push_back(static_cast<std::uint16_t>(half(words[i], 1 - which)));
      b.places.push_back(first + static_cast<std::uint32_t>(i));
    }
  }
}

const std::pair<std::uint32_t, std::uint32_t>& fingerprint_catalogue::song_of_place(
    std::uint32_t place) const {
  auto after =
      std::upper_bound(_first_places.begin(), _first_places.end(), place,
                       [](std::uint32_t p, const std::pair<std::uint32_t, std::uint32_t>& s) {
                         return p < s.first;
                       });
  return *std::prev(after);
}

fingerprint_match fingerprint_catalogue::match(const std::vector<std::uint32_t>& query) const {
  fingerprint_match best;
  if (query.empty() || _songs.empty()) return best;
  // An alignment, (song, offset) packed into one key; a vote's key has the
  // offset from kOffsetBias, so that keys sort by song, then offset.
  working_space& work = *_work;
  std::vector<std::uint64_t>& votes = work.votes;
  votes.clear();
  const auto key = [](std::uint32_t song, long offset) {
    return static_cast<std::uint64_t>(song) << 32 | static_cast<std::uint32_t>(offset);
  };
  constexpr long kOffsetBias = 1L << 31;
  // The buckets of a word are fetched two words ahead of its probes, and
  // their postings one word ahead: they lie all over the index.
  const auto fetch_buckets = [this](std::uint32_t word) {
    for (int which = 0; which < 2; ++which)
      for (const std::uint32_t flips : half_flips())
        __builtin_prefetch(&_halves[which][half(word, which) ^ flips]);
  };
  const auto fetch_postings = [this](std::uint32_t word) {
    for (int which = 0; which < 2; ++which)
      for (const std::uint32_t flips : half_flips()) {
        const bucket& b = _halves[which][half(word, which) ^ flips];
        __builtin_prefetch(b.others.data());
        __builtin_prefetch(b.places.data());
      }
  };
  fetch_buckets(query[0]);
  if (query.size() > 1) fetch_buckets(query[1]);
  fetch_postings(query[0]);
  for (std::size_t i = 0; i < query.size() && votes.size() < kMaxVotes; ++i) {
    if (i + 2 < query.size()) fetch_buckets(query[i + 2]);
    if (i + 1 < query.size()) fetch_postings(query[i + 1]);
    const std::uint32_t word = query[i];
    for (int which = 0; which < 2; ++which) {
      const std::uint32_t own = half(word, which), other = half(word, 1 - which);
      // A word whose low halves are within kHalfDistance bits is found
      // through the low half: it is not counted again through the high one.
      const int least = which == 1 ? kHalfDistance + 1 : 0;
      for (const std::uint32_t flips : half_flips()) {
        const bucket& b = _halves[which][own ^ flips];
        const std::size_t postings = b.others.size();
        if (postings > kMaxPostings) continue;
        // The word's distance: the flipped bits of this half, and the other.
        const int most = max_vote_distance - static_cast<int>(bits_set(flips));
        if (most < least) continue;
        near_words(b.others.data(), postings, static_cast<std::uint16_t>(other), least, most,
                   [&](std::size_t k) {
                     const std::uint32_t place = b.places[k];
                     const auto& first = song_of_place(place);
                     const std::uint32_t song = first.second;
                     const long position = static_cast<long>(place - first.first);
                     votes.push_back(key(song, position - static_cast<long>(i) + kOffsetBias));
                   });
      }
    }
  }
  // An alignment's score is its votes with those of its two neighbours:
  // the runs of equal keys next to its own in the sorted votes.
  sort_keys(&votes, &work.sort_room, &work.digit_counts);
  std::vector<std::pair<std::uint32_t, std::uint64_t>>& ranked = work.ranked;
  ranked.clear();
  std::uint64_t before_key = ~std::uint64_t{0};
  std::uint32_t before_count = 0;
  for (std::size_t at = 0; at < votes.size();) {
    const std::uint64_t k = votes[at];
    std::size_t end = at + 1;
    while (end < votes.size() && votes[end] == k) ++end;
    auto count = static_cast<std::uint32_t>(end - at);
    std::uint32_t score = count;
    if (before_key + 1 == k) score += before_count;
    std::size_t after = end;
    while (after < votes.size() && votes[after] == k + 1) ++after;
    score += static_cast<std::uint32_t>(after - end);
    const auto song = static_cast<std::uint32_t>(k >> 32);
    const long offset = static_cast<long>(k & 0xffffffffu) - kOffsetBias;
    ranked.emplace_back(score, key(song, offset));
    before_key = k;
    before_count = count;
    at = end;
  }
  if (votes.capacity() > kKeptVotes) {
    std::vector<std::uint64_t>().swap(votes);
    std::vector<std::uint64_t>().swap(work.sort_room);
  }
  const std::size_t per_candidate = query.size() * static_cast<std::size_t>(2 * kSpread + 1);
  const std::size_t keep =
      std::min(ranked.size(), std::max(kMinCandidates, kScoringBudget / per_candidate));
  // Best-voted first; among equal scores, by song and offset.
  const auto before = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  if (keep < ranked.size())
    std::nth_element(ranked.begin(), ranked.begin() + keep, ranked.end(), before);
  std::sort(ranked.begin(), ranked.begin() + keep, before);

  // Each alignment is screened on every kScreenStride-th word of its
  // overlap (neighbouring words share most of their audio, so a sample says
  // nearly what all of them say); only one that passes is compared in full.
  key_counts& scored = work.scored;
  scored.reset(keep * (2 * kSpread + 1));
  // The most significant alignment of each song compared in full.
  std::vector<alignment>& song_best = work.song_best;
  std::vector<char>& compared = work.compared;
  std::vector<std::uint32_t>& compared_songs = work.compared_songs;
  for (const std::uint32_t song : compared_songs) {
    song_best[song] = alignment();
    compared[song] = 0;
  }
  compared_songs.clear();
  song_best.resize(_songs.size());
  compared.resize(_songs.size());
  std::uint32_t best_song = 0;
  double best_significance = 0;
  const long query_size = static_cast<long>(query.size());
  for (std::size_t c = 0; c < keep; ++c) {
    // The words of a candidate a few ahead are fetched while this one is
    // compared: candidates lie all over the catalogue.
    if (c + kFetchAhead < keep) {
      const std::uint64_t ahead = ranked[c + kFetchAhead].second;
      const std::vector<std::uint32_t>& words = _songs[ahead >> 32].words;
      const long at = static_cast<std::int32_t>(ahead & 0xffffffffu) - kSpread;
      if (at >= 0 && at < static_cast<long>(words.size())) __builtin_prefetch(words.data() + at);
    }
    const auto song = static_cast<std::uint32_t>(ranked[c].second >> 32);
    const long voted = static_cast<std::int32_t>(ranked[c].second & 0xffffffffu);
    const std::vector<std::uint32_t>& words = _songs[song].words;
    const long song_size = static_cast<long>(words.size());
    for (long offset = voted - kSpread; offset <= voted + kSpread; ++offset) {
      std::uint32_t& seen = scored[key(song, offset)];
      if (seen != 0) continue;
      seen = 1;
      // The query positions i with 0 <= i + offset < size of the song.
      const long first = std::max(0L, -offset);
      const long last = std::min(query_size, song_size - offset);
      if (last - first < static_cast<long>(min_overlap)) continue;
      ++best.alignments;
      const std::uint32_t* q = query.data();
      const std::uint32_t* w = words.data() + offset;
      std::uint32_t sampled = 0, sample_errors = 0;
      for (long i = first; i < last; i += kScreenStride, ++sampled)
        sample_errors += bits_set(q[i] ^ w[i]);
      if (sample_errors > kScreenRate * 32 * sampled) continue;
      std::uint32_t errors = 0;
      for (long i = first; i < last; ++i) errors += bits_set(q[i] ^ w[i]);
      const auto overlap = static_cast<std::size_t>(last - first);
      const double rate = static_cast<double>(errors) / (32.0 * static_cast<double>(overlap));
      const double z = significance(rate, overlap);
      if (!compared[song]) {
        compared[song] = 1;
        compared_songs.push_back(song);
      }
      alignment& of_song = song_best[song];
      if (z > of_song.significance) of_song = alignment{z, offset};
      if (z > best_significance) {
        best_significance = z;
        best_song = song;
        best.song_id = _songs[song].id;
        best.bit_error_rate = rate;
        best.overlap = overlap;
        best.offset = offset;
      }
    }
  }
  if (best_significance <= 0) return best;
  const std::vector<std::uint32_t>& matched = _songs[best_song].words;
  // A recording played a little faster or slower than the song lies in the
  // song's time in its own proportion: the best alignment at every such
  // stretch near the match.
  const fitted_time fitted = fit_time(query, matched, best.offset);
  if (fitted.significance > best_significance) {
    best.offset = fitted.offset;
    best.overlap = fitted.overlap;
    best.bit_error_rate = fitted.rate;
    best_significance = fitted.significance;
  }
  const time_map map(query.size(), fitted.significance >= best_significance ? fitted.stretch : 0);
  // The song elsewhere in time. The votes may have found the song at a
  // weak alignment only (a noisy recording's words are seldom within three
  // bits of the song's): when the song agrees better at another place, that
  // place is the match, weighed against the rest of the song in turn.
  background_in_time background =
      elsewhere_in_time(query, matched, best.offset, best_significance, map);
  if (background.significance > best_significance) {
    best.offset = background.best_offset;
    best.overlap = background.best_overlap;
    best.bit_error_rate = background.best_rate;
    best_significance = background.significance;
    background = elsewhere_in_time(query, matched, best.offset, best_significance, map);
  }
  best.significance = best_significance;
  best.stretch = map.stretch;
  best.own_background_significance = background.significance;
  best.differing_bits = background.differing_bits;
  best.sides_with_match = background.sides_with_match;
  best.places = std::move(background.places);
  best.drift = drift_of(query, matched, best.offset, map);
  // The runner-up: the most significant other song that is not the same
  // recording as the best one (a song the catalogue holds twice, under two
  // sets of tags, would otherwise make every match of it ambiguous), in
  // its own time as the match is in its.
  std::vector<std::pair<double, std::uint32_t>> others;
  for (const std::uint32_t song : compared_songs)
    if (song != best_song) others.emplace_back(song_best[song].significance, song);
  std::sort(others.begin(), others.end(), std::greater<>());
  long match_first = 0, match_last = 0;
  map.overlap(best.offset, static_cast<long>(matched.size()), &match_first, &match_last);
  for (std::size_t k = 0; k < others.size(); ++k) {
    const std::vector<std::uint32_t>& words = _songs[others[k].second].words;
    const long offset = song_best[others[k].second].offset;
    // The two songs' words where the query lies in each.
    const long first = std::max({match_first, -offset});
    const long last = std::min({match_last, static_cast<long>(words.size()) - offset});
    std::uint32_t errors = 0;
    for (long i = first; i < last; ++i)
      errors += bits_set(matched[best.offset + map.at[i]] ^ words[i + offset]);
    const bool same_recording =
        k < kMaxCopies && last - first >= static_cast<long>(min_overlap) &&
        errors < kSameRecordingRate * 32 * static_cast<double>(last - first);
    if (!same_recording) {
      best.runner_up_significance =
          std::max(others[k].first, fit_time(query, words, offset).significance);
      break;
    }
  }
  best.found = accepted(best);
  return best;
}

fingerprint_catalogue::background_in_time fingerprint_catalogue::elsewhere_in_time(
    const std::vector<std::uint32_t>& query, const std::vector<std::uint32_t>& words,
    long matched_offset, double matched_significance, const time_map& map) {
  // Every offset with an overlap of at least min_overlap words, at least
  // kOwnApart from the match, screened on every kOwnStride-th word; the
  // best-screened few are compared in full. An offset where the song's own
  // words are the match's (a part the song plays again as it was, a pasted
  // chorus, a loop) is the match wherever it lies: neither it nor the
  // offsets near it give evidence against the match.
  background_in_time found;
  const long query_size = static_cast<long>(query.size());
  const long song_size = static_cast<long>(words.size());
  const long least = static_cast<long>(min_overlap);
  const std::vector<long>& at = map.at;
  long match_first = 0, match_last = 0;
  map.overlap(matched_offset, song_size, &match_first, &match_last);
  const long low = -at[query_size - 1] + least - 1, high = song_size - least;
  const long offsets = high - low + 1;
  if (offsets <= 0) return found;
  const auto screened_words =
      static_cast<std::size_t>(offsets) * static_cast<std::size_t>(query_size / kOwnStride + 1);
  const long step = static_cast<long>(screened_words / kScoringBudget + 1);
  std::vector<std::pair<double, long>> screened;
  std::vector<long> copies;
  for (long offset = low; offset <= high; offset += step) {
    long first = 0, last = 0;
    map.overlap(offset, song_size, &first, &last);
    if (last - first < least) continue;
    const bool near_match = std::labs(offset - matched_offset) < kOwnApart;
    std::uint32_t sampled = 0, errors = 0, both = 0, apart = 0;
    for (long i = first; i < last; i += kOwnStride, ++sampled) {
      const std::uint32_t word = words[offset + at[i]];
      errors += bits_set(query[i] ^ word);
      if (!near_match && i >= match_first && i < match_last) {
        ++both;
        apart += bits_set(word ^ words[matched_offset + at[i]]);
      }
    }
    if (near_match) continue;
    if (both * kOwnStride >= static_cast<std::uint32_t>(least) &&
        apart < kSameRecordingRate * 32 * both) {
      copies.push_back(offset);
      continue;
    }
    const double rate = static_cast<double>(errors) / (32.0 * sampled);
    screened.emplace_back(significance(rate, static_cast<std::size_t>(last - first)), offset);
  }
  if (!copies.empty()) {
    screened.erase(std::remove_if(screened.begin(), screened.end(),
                                  [&](const std::pair<double, long>& place) {
                                    for (const long copy : copies)
                                      if (std::labs(place.second - copy) < kOwnApart) return true;
                                    return false;
                                  }),
                   screened.end());
  }
  const std::size_t keep = std::min(screened.size(), kOwnCompared);
  std::partial_sort(screened.begin(), screened.begin() + keep, screened.end(), std::greater<>());
  for (std::size_t k = 0; k < keep; ++k) {
    const long offset = screened[k].second;
    long first = 0, last = 0;
    map.overlap(offset, song_size, &first, &last);
    std::uint32_t errors = 0;
    for (long i = first; i < last; ++i) errors += bits_set(query[i] ^ words[offset + at[i]]);
    const auto overlap = static_cast<std::size_t>(last - first);
    const double rate = errors / (32.0 * static_cast<double>(overlap));
    const double z = significance(rate, overlap);
    if (z > found.significance) {
      found.significance = z;
      found.best_offset = offset;
      found.best_rate = rate;
      found.best_overlap = overlap;
    }
    fingerprint_match::place evidence;
    evidence.significance = z;
    evidence.offset = offset - matched_offset;
    // A place the match stands runner_up_ratio times above is no more than
    // chance beside it, and one that shares fewer than min_overlap of the
    // query's words with the match says nothing of it. Elsewhere, where
    // the song's words here and at the match differ, the query agrees with
    // exactly one of them: with the match's how often.
    const long both_first = std::max(first, match_first);
    const long both_last = std::min(last, match_last);
    if (both_last - both_first < least) {
      evidence.sides = std::numeric_limits<double>::quiet_NaN();
      found.places.push_back(evidence);
      continue;
    }
    const sides_count count =
        sides_of(query, words, matched_offset, offset, both_first, both_last, at);
    const double sides = count.sides();
    const std::uint32_t differing = count.differing;
    evidence.sides = sides;
    evidence.differing_bits = differing;
    found.places.push_back(evidence);
    if (matched_significance >= runner_up_ratio * z) continue;
    if (sides < found.sides_with_match) {
      found.sides_with_match = sides;
      found.differing_bits = differing;
    }
  }
  return found;
}

}  // namespace stand_in
