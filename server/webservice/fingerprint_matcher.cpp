#include "fingerprint_matcher.h"

#include <algorithm>
#include <bitset>

namespace stand_in {
namespace {

// A word found at more places than this says nothing about where a query
// lies (silence, a held tone): it does not vote.
constexpr std::size_t kMaxPostings = 512;
// How many of the best-voted alignments are scored, each at its offset and
// the offsets next to it (a recording rarely starts on a frame of the
// song's, so its votes spread over two neighbouring offsets).
constexpr std::size_t kCandidates = 32;
constexpr long kSpread = 2;

}  // namespace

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

void fingerprint_catalogue::clear() {
  _songs.clear();
  _index.clear();
}

void fingerprint_catalogue::add(const std::string& song_id, std::vector<std::uint32_t> words) {
  const auto song = static_cast<std::uint32_t>(_songs.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    _index[words[i]].push_back(entry{song, static_cast<std::uint32_t>(i)});
  _songs.push_back(stored_song{song_id, std::move(words)});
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
    for (int flip = -1; flip < 32; ++flip) {
      const std::uint32_t probe = flip < 0 ? query[i] : query[i] ^ (1u << flip);
      auto it = _index.find(probe);
      if (it == _index.end() || it->second.size() > kMaxPostings) continue;
      for (const entry& e : it->second)
        ++votes[key(e.song, static_cast<long>(e.position) - static_cast<long>(i))];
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
  const std::size_t keep = std::min(kCandidates, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });

  for (std::size_t c = 0; c < keep; ++c) {
    const auto song = static_cast<std::uint32_t>(ranked[c].second >> 32);
    const long voted = static_cast<std::int32_t>(ranked[c].second & 0xffffffffu);
    const std::vector<std::uint32_t>& words = _songs[song].words;
    for (long offset = voted - kSpread; offset <= voted + kSpread; ++offset) {
      // The query positions i with 0 <= i + offset < size of the song.
      const long first = std::max(0L, -offset);
      const long last =
          std::min(static_cast<long>(query.size()), static_cast<long>(words.size()) - offset);
      if (last - first < static_cast<long>(min_overlap)) continue;
      std::size_t errors = 0;
      for (long i = first; i < last; ++i)
        errors += std::bitset<32>(query[i] ^ words[i + offset]).count();
      const auto overlap = static_cast<std::size_t>(last - first);
      const double rate = static_cast<double>(errors) / (32.0 * static_cast<double>(overlap));
      if (rate < max_bit_error_rate && rate < best.bit_error_rate) {
        best.found = true;
        best.song_id = _songs[song].id;
        best.bit_error_rate = rate;
        best.overlap = overlap;
        best.offset = offset;
      }
    }
  }
  return best;
}

}  // namespace stand_in
