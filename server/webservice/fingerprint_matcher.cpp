#include "fingerprint_matcher.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace stand_in {
namespace {

constexpr std::size_t kHalfValues = 1u << 16;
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

int distance(std::uint32_t a, std::uint32_t b) { return static_cast<int>(bits_set(a ^ b)); }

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

}  // namespace

double fingerprint_catalogue::significance(double bit_error_rate, std::size_t overlap) {
  return (0.5 - bit_error_rate) * std::sqrt(static_cast<double>(overlap));
}

bool fingerprint_catalogue::accepted(double best, double runner_up) {
  if (best >= sure_significance) return true;
  return best >= min_significance && best >= runner_up_ratio * runner_up;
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

fingerprint_catalogue::fingerprint_catalogue() { clear(); }

void fingerprint_catalogue::clear() {
  _songs.clear();
  _song_of.clear();
  for (auto& index : _halves) index.assign(kHalfValues, {});
}

void fingerprint_catalogue::add(const std::string& song_id, std::vector<std::uint32_t> words) {
  const auto song = static_cast<std::uint32_t>(_songs.size());
  index_words(song, words);
  _song_of[song_id] = song;
  _songs.push_back(stored_song{song_id, std::move(words)});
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
  // Out of the buckets its old words opened, then in with the new ones.
  for (std::uint32_t word : _songs[song].words) {
    for (int which = 0; which < 2; ++which) {
      std::vector<entry>& bucket = _halves[which][half(word, which)];
      bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                  [song](const entry& e) { return e.song == song; }),
                   bucket.end());
    }
  }
  index_words(song, words);
  _songs[song].words = std::move(words);
}

void fingerprint_catalogue::index_words(std::uint32_t song,
                                        const std::vector<std::uint32_t>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const entry e{words[i], song, static_cast<std::uint32_t>(i)};
    for (int which = 0; which < 2; ++which) _halves[which][half(words[i], which)].push_back(e);
  }
}

fingerprint_match fingerprint_catalogue::match(const std::vector<std::uint32_t>& query) const {
  fingerprint_match best;
  if (query.empty() || _songs.empty()) return best;
  // Votes per alignment: (song, offset) packed into one key.
  std::unordered_map<std::uint64_t, std::uint32_t> votes;
  const auto key = [](std::uint32_t song, long offset) {
    return static_cast<std::uint64_t>(song) << 32 | static_cast<std::uint32_t>(offset);
  };
  for (std::size_t i = 0; i < query.size(); ++i) {
    const std::uint32_t word = query[i];
    for (int which = 0; which < 2; ++which) {
      for (const std::uint32_t flips : half_flips()) {
        const std::uint32_t probe = half(word, which) ^ flips;
        const std::vector<entry>& postings = _halves[which][probe];
        if (postings.size() > kMaxPostings) continue;
        for (const entry& e : postings) {
          if (distance(e.word, word) > max_vote_distance) continue;
          // A word whose low halves are within one bit is found through the
          // low half: do not count it again through the high one.
          if (which == 1 && distance(half(e.word, 0), half(word, 0)) <= kHalfDistance) continue;
          ++votes[key(e.song, static_cast<long>(e.position) - static_cast<long>(i))];
        }
      }
    }
  }
  // An alignment's score is its votes with those of its two neighbours.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> ranked;
  ranked.reserve(votes.size());
  for (const auto& v : votes) {
    const auto song = static_cast<std::uint32_t>(v.first >> 32);
    const long offset = static_cast<std::int32_t>(v.first & 0xffffffffu);
    std::uint32_t score = v.second;
    for (long d : {-1L, 1L}) {
      auto it = votes.find(key(song, offset + d));
      if (it != votes.end()) score += it->second;
    }
    ranked.emplace_back(score, v.first);
  }
  const std::size_t per_candidate = query.size() * static_cast<std::size_t>(2 * kSpread + 1);
  const std::size_t keep =
      std::min(ranked.size(), std::max(kMinCandidates, kScoringBudget / per_candidate));
  std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });

  // Each alignment is screened on every kScreenStride-th word of its
  // overlap (neighbouring words share most of their audio, so a sample says
  // nearly what all of them say); only one that passes is compared in full.
  std::unordered_set<std::uint64_t> scored;
  scored.reserve(keep * (2 * kSpread + 1));
  // The most significant alignment of each song compared in full.
  struct alignment {
    double significance = 0;
    long offset = 0;
  };
  std::unordered_map<std::uint32_t, alignment> song_best;
  std::uint32_t best_song = 0;
  double best_significance = 0;
  const long query_size = static_cast<long>(query.size());
  for (std::size_t c = 0; c < keep; ++c) {
    const auto song = static_cast<std::uint32_t>(ranked[c].second >> 32);
    const long voted = static_cast<std::int32_t>(ranked[c].second & 0xffffffffu);
    const std::vector<std::uint32_t>& words = _songs[song].words;
    const long song_size = static_cast<long>(words.size());
    for (long offset = voted - kSpread; offset <= voted + kSpread; ++offset) {
      if (!scored.insert(key(song, offset)).second) continue;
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
  best.significance = best_significance;
  // The runner-up: the most significant other song that is not the same
  // recording as the best one (a song the catalogue holds twice, under two
  // sets of tags, would otherwise make every match of it ambiguous).
  std::vector<std::pair<double, std::uint32_t>> others;
  for (const auto& other : song_best)
    if (other.first != best_song) others.emplace_back(other.second.significance, other.first);
  std::sort(others.begin(), others.end(), std::greater<>());
  const std::vector<std::uint32_t>& matched = _songs[best_song].words;
  for (std::size_t k = 0; best_significance > 0 && k < others.size(); ++k) {
    const std::vector<std::uint32_t>& words = _songs[others[k].second].words;
    const long offset = song_best[others[k].second].offset;
    // The two songs' words where the query lies in each.
    const long first = std::max({0L, -best.offset, -offset});
    const long last = std::min({query_size, static_cast<long>(matched.size()) - best.offset,
                                static_cast<long>(words.size()) - offset});
    std::uint32_t errors = 0;
    for (long i = first; i < last; ++i)
      errors += bits_set(matched[i + best.offset] ^ words[i + offset]);
    const bool same_recording =
        k < kMaxCopies && last - first >= static_cast<long>(min_overlap) &&
        errors < kSameRecordingRate * 32 * static_cast<double>(last - first);
    if (!same_recording) {
      best.runner_up_significance = others[k].first;
      break;
    }
  }
  best.found = accepted(best.significance, best.runner_up_significance);
  return best;
}

}  // namespace stand_in
