// The stand-in's matcher over a catalogue of random words: which queries
// it recognises, where, and which it must not.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fingerprint_matcher.h"

namespace stand_in {
namespace {

typedef std::vector<std::uint32_t> words_t;

constexpr int kSongs = 20;
constexpr std::size_t kSongWords = 1500;

class FingerprintMatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(11);
    for (int s = 0; s < kSongs; ++s) {
      words_t words(kSongWords);
      for (auto& w : words) w = static_cast<std::uint32_t>(random());
      songs_.push_back(words);
      catalogue_.add("song-" + std::to_string(s), words);
    }
  }

  // Words [first, first + count) of song `s`, each with `flips` of its
  // bits inverted, except every `clean_every`-th word, which has only
  // `clean_flips` inverted (0: none of that kind).
  words_t excerpt(int s, std::size_t first, std::size_t count, int flips, int clean_every = 0,
                  int clean_flips = 0) {
    std::mt19937 random(static_cast<unsigned>(first * 31 + count));
    words_t out(songs_[s].begin() + first, songs_[s].begin() + first + count);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int n = clean_every > 0 && i % clean_every == 0 ? clean_flips : flips;
      std::uint32_t mask = 0;
      while (__builtin_popcount(mask) < n) mask |= 1u << (random() % 32);
      out[i] ^= mask;
    }
    return out;
  }

  std::vector<words_t> songs_;
  fingerprint_catalogue catalogue_;
};

struct found_case {
  const char* name;
  std::size_t first, count;
  int flips, clean_every, clean_flips;
  std::size_t overlap;  // expected
};

class FoundTest : public FingerprintMatcherTest,
                  public ::testing::WithParamInterface<found_case> {};

TEST_P(FoundTest, TheSongAndWhereTheQueryLies) {
  const found_case& c = GetParam();
  const fingerprint_match m =
      catalogue_.match(excerpt(7, c.first, c.count, c.flips, c.clean_every, c.clean_flips));
  ASSERT_TRUE(m.found);
  EXPECT_EQ("song-7", m.song_id);
  EXPECT_EQ(static_cast<long>(c.first), m.offset);
  EXPECT_EQ(c.overlap, m.overlap);
  EXPECT_LT(m.bit_error_rate, fingerprint_catalogue::max_bit_error_rate);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FoundTest,
    ::testing::Values(found_case{"exact", 300, 658, 0, 0, 0, 658},
                      // No word within one bit of the song's: the evidence lies three bits
                      // away, as in a noisy room.
                      found_case{"three_bits_everywhere", 300, 658, 3, 0, 0, 658},
                      // Ten bits wrong in most words (BER 0.30), three in every 16th.
                      found_case{"noisy", 500, 658, 10, 16, 3, 658},
                      // Twelve bits in 7 of 8 words, every 8th exact: BER 0.328.
                      found_case{"just_under_the_rate", 100, 658, 12, 8, 0, 658},
                      found_case{"shortest_overlap", 900, 256, 6, 4, 0, 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FingerprintMatcherTest, AQueryRunningPastTheSongsEndIsComparedOverTheOverlap) {
  // The last 300 words of the song, then 358 words of no song.
  words_t query = excerpt(7, kSongWords - 300, 300, 2);
  std::mt19937 random(5);
  for (int i = 0; i < 358; ++i) query.push_back(static_cast<std::uint32_t>(random()));
  const fingerprint_match m = catalogue_.match(query);
  ASSERT_TRUE(m.found);
  EXPECT_EQ("song-7", m.song_id);
  EXPECT_EQ(static_cast<long>(kSongWords - 300), m.offset);
  EXPECT_EQ(300u, m.overlap);
}

// In a noisy room few words of a recording lie within three bits of the
// song's, so its alignment may get fewer votes than places where a handful
// of words happen to recur elsewhere. Votes only choose what is compared:
// every voted alignment is scored, however many outvote the right one.
TEST_F(FingerprintMatcherTest, ARightAlignmentWithFewVotesIsFoundBehindManyBetterVotedOnes) {
  // Ten bits wrong in every word but four (BER 0.30): four votes.
  const words_t query = excerpt(7, 300, 658, 10, 200, 0);
  std::mt19937 random(23);
  for (int d = 0; d < 60; ++d) {
    // A song of other words that holds eight of the query's words, in order
    // and spaced as in the query: eight votes for one wrong alignment.
    words_t decoy(kSongWords);
    for (auto& w : decoy) w = static_cast<std::uint32_t>(random());
    for (int k = 0; k < 8; ++k) decoy[100 + 50 * k + d] = query[50 * k + 1];
    catalogue_.add("decoy-" + std::to_string(d), decoy);
  }
  const fingerprint_match m = catalogue_.match(query);
  ASSERT_TRUE(m.found);
  EXPECT_EQ("song-7", m.song_id);
  EXPECT_EQ(300L, m.offset);
}

struct not_found_case {
  const char* name;
  std::size_t first, count;
  int flips, clean_every, clean_flips;
};

class NotFoundTest : public FingerprintMatcherTest,
                     public ::testing::WithParamInterface<not_found_case> {};

TEST_P(NotFoundTest, NothingIsAnswered) {
  const not_found_case& c = GetParam();
  const fingerprint_match m =
      catalogue_.match(excerpt(7, c.first, c.count, c.flips, c.clean_every, c.clean_flips));
  EXPECT_FALSE(m.found) << m.song_id << " at " << m.offset << ", BER " << m.bit_error_rate;
}

INSTANTIATE_TEST_SUITE_P(Queries, NotFoundTest,
                         ::testing::Values(
                             // 255 words, even unchanged, are too few to tell.
                             not_found_case{"too_short", 900, 255, 0, 0, 0},
                             // Thirteen bits in 7 of 8 words, every 8th exact: BER 0.355.
                             not_found_case{"just_over_the_rate", 100, 658, 13, 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FingerprintMatcherTest, WordsOfNoSongAndAnEmptyCatalogueMatchNothing) {
  std::mt19937 random(99);
  words_t stranger(658);
  for (auto& w : stranger) w = static_cast<std::uint32_t>(random());
  EXPECT_FALSE(catalogue_.match(stranger).found);
  EXPECT_FALSE(catalogue_.match({}).found);
  fingerprint_catalogue empty;
  EXPECT_FALSE(empty.match(songs_[0]).found);
  catalogue_.clear();
  EXPECT_EQ(0u, catalogue_.size());
  EXPECT_FALSE(catalogue_.match(songs_[0]).found);
}

// Silence is one word repeated: it opens a list too long to probe and
// votes for nothing, yet a song heard after it is still found.
TEST_F(FingerprintMatcherTest, SilenceVotesForNothing) {
  fingerprint_catalogue quiet;
  for (int s = 0; s < 3; ++s) quiet.add("quiet-" + std::to_string(s), words_t(3000, 0));
  quiet.add("song-7", songs_[7]);
  EXPECT_FALSE(quiet.match(words_t(658, 0)).found);
  words_t query(200, 0);
  const words_t heard = excerpt(7, 400, 458, 3);
  query.insert(query.end(), heard.begin(), heard.end());
  const fingerprint_match m = quiet.match(query);
  ASSERT_TRUE(m.found);
  EXPECT_EQ("song-7", m.song_id);
  EXPECT_EQ(200L, 400 - m.offset);
}

}  // namespace
}  // namespace stand_in
