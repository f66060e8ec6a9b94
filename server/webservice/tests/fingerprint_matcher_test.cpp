// The stand-in's matcher over a catalogue of random words: which queries
// it recognises, where, and which it must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  EXPECT_GE(m.significance, fingerprint_catalogue::min_significance);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FoundTest,
    ::testing::Values(found_case{"exact", 300, 658, 0, 0, 0, 658},
                      // No word within one bit of the song's: the evidence lies three bits
                      // away, as in a noisy room.
                      found_case{"three_bits_everywhere", 300, 658, 3, 0, 0, 658},
                      // Ten bits wrong in most words (BER 0.30), three in every 16th.
                      found_case{"noisy", 500, 658, 10, 16, 3, 658},
                      // Fourteen bits in 7 of 8 words, every 8th exact: BER 0.383,
                      // significance 3.0 with nothing else like it.
                      found_case{"just_over_the_least_significance", 100, 658, 14, 8, 0, 658},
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
                             // Fifteen bits in 7 of 8 words, every 8th exact: BER 0.41,
                             // significance 2.3.
                             not_found_case{"just_under_the_least_significance", 100, 658, 15, 8,
                                            0},
                             // 260 words at BER 0.348, under the plain 0.35 that was
                             // once the rule, but a short overlap agrees that well by
                             // chance more often than a long one: significance 2.45.
                             not_found_case{"short_near_miss", 900, 260, 13, 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A catalogue of near misses: songs that hold a query's words with some of
// their bits changed, as songs that merely resemble a recording do (among
// 2,000 generated songs such alignments reach a significance of 3 to 4.5
// over short overlaps at rates under 0.35, and one song resembled another
// throughout at 0.27). Each decoy holds the
// query's first `count` words at the end of a 1,500-word song (a query
// hanging off the song's end when count < its length) or whole.
struct decoy {
  std::size_t count;
  int flips, clean_every;
};

struct near_miss_case {
  const char* name;
  bool from_the_catalogue;  // the query is song 7 at BER 0.30 (or 0.19); else a stranger
  std::vector<decoy> decoys;
  bool found;
  bool clearer = false;  // the query from the catalogue at BER 0.19 (significance 8)
};

class NearMissTest : public FingerprintMatcherTest,
                     public ::testing::WithParamInterface<near_miss_case> {};

TEST_P(NearMissTest, OnlyAMatchThatStandsOutIsAnswered) {
  const near_miss_case& c = GetParam();
  words_t query;
  if (c.from_the_catalogue) {
    // Ten bits wrong in most words, three in every 16th: BER 0.30 over 658
    // words, significance 5.1.
    query = c.clearer ? excerpt(7, 500, 658, 6, 16, 3) : excerpt(7, 500, 658, 10, 16, 3);
  } else {
    std::mt19937 random(31);
    for (int i = 0; i < 658; ++i) query.push_back(static_cast<std::uint32_t>(random()));
  }
  std::mt19937 random(41);
  for (std::size_t d = 0; d < c.decoys.size(); ++d) {
    const decoy& k = c.decoys[d];
    words_t words(kSongWords - k.count);
    for (auto& w : words) w = static_cast<std::uint32_t>(random());
    for (std::size_t i = 0; i < k.count; ++i) {
      std::uint32_t mask = 0;
      const int n = k.clean_every > 0 && i % k.clean_every == 0 ? 0 : k.flips;
      while (__builtin_popcount(mask) < n) mask |= 1u << (random() % 32);
      words.push_back(query[i] ^ mask);
    }
    catalogue_.add("decoy-" + std::to_string(d), words);
  }
  const fingerprint_match m = catalogue_.match(query);
  EXPECT_EQ(c.found, m.found) << m.song_id << " at " << m.offset << ", BER " << m.bit_error_rate
                              << " over " << m.overlap << ", significance " << m.significance
                              << ", runner-up " << m.runner_up_significance;
  if (c.found) {
    EXPECT_EQ("song-7", m.song_id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, NearMissTest,
    ::testing::Values(
        // The closest near misses of a stranger at 2,000 songs: 300 words at
        // 0.328 (taken by the plain rate rule), 658 at 0.383, 350 at 0.355.
        near_miss_case{"a_stranger_among_close_resemblances",
                       false,
                       {{300, 12, 8}, {658, 14, 8}, {350, 13, 8}},
                       false},
        // A song outside the catalogue that resembles one of it throughout
        // (0.27 over 658 words: significance 5.8, as close as a noisy
        // recording), beside another at 0.38 (3.0).
        near_miss_case{
            "a_stranger_resembling_a_song_throughout", false, {{658, 10, 8}, {658, 14, 8}}, false},
        // One resemblance alone, short and just under 0.35: too short to tell.
        near_miss_case{"a_stranger_with_one_short_resemblance", false, {{260, 13, 7}}, false},
        // The song among resemblances at chance level (0.43 over 658, 0.40
        // over 256: significance 1.8 and 1.6).
        near_miss_case{"the_song_among_chance_resemblances",
                       true,
                       {{658, 16, 8}, {658, 16, 8}, {256, 15, 10}},
                       true},
        // The song among resemblances nearly as close as it: ambiguous.
        near_miss_case{
            "the_song_among_close_resemblances", true, {{658, 12, 8}, {658, 13, 8}}, false},
        // The song heard more clearly (significance 8) beside a close
        // relative of it (0.38 over 658 words, 3.1): sure.
        near_miss_case{
            "the_song_heard_clearly_beside_a_close_relative", true, {{658, 13, 16}}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A query that agrees with one song only, at two places of it: the match
// and a place elsewhere in time (as a song outside the catalogue agrees
// with one that shares its accompaniment wherever the accompaniment
// recurs). The match is answered only when it stands well above the
// other place.
struct in_time_case {
  const char* name;
  int flips_elsewhere;  // bits of each word changed at the other place
  bool found;
};

class InTimeTest : public FingerprintMatcherTest,
                   public ::testing::WithParamInterface<in_time_case> {};

TEST_P(InTimeTest, AMatchMustStandOutFromTheSameSongElsewhereInTime) {
  const in_time_case& c = GetParam();
  std::mt19937 random(57);
  words_t query(658);
  for (auto& w : query) w = static_cast<std::uint32_t>(random());
  // The song: the query at 200 with ten bits of each word changed, three
  // in every 16th (BER 0.30, significance 5.2), and again at 1,000 with
  // `flips_elsewhere` bits of each word changed.
  words_t song(1800);
  for (auto& w : song) w = static_cast<std::uint32_t>(random());
  for (const int at : {200, 1000}) {
    for (std::size_t i = 0; i < query.size(); ++i) {
      const int flips = at == 1000 ? c.flips_elsewhere : i % 16 == 0 ? 3 : 10;
      std::uint32_t mask = 0;
      while (__builtin_popcount(mask) < flips) mask |= 1u << (random() % 32);
      song[at + i] = query[i] ^ mask;
    }
  }
  catalogue_.add("recurring", song);
  const fingerprint_match m = catalogue_.match(query);
  EXPECT_EQ(c.found, m.found) << m.song_id << " at " << m.offset << ", significance "
                              << m.significance << ", elsewhere in time "
                              << m.own_background_significance;
  EXPECT_EQ("recurring", m.song_id);
  EXPECT_EQ(200L, m.offset);
}

INSTANTIATE_TEST_SUITE_P(Places, InTimeTest,
                         ::testing::Values(
                             // Elsewhere at BER 0.34 (significance 4.0): 1.2 below the match.
                             in_time_case{"nearly_as_close_elsewhere", 11, false},
                             // Elsewhere at BER 0.44 (1.6): 3.6 below the match.
                             in_time_case{"far_less_close_elsewhere", 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A song that repeats itself closely: the words at 200 and again at 1,000
// are one shared part (the accompaniment, and what the song plays again)
// with a few bits of each word of its own at each place. A noisy recording
// of the song at 200 agrees with the repeat nearly as well as with the
// match, and so does a recording of another song that shares the part
// (with its own bits in each word instead): only the song's recording
// sides with the match where the two places differ.
struct repeat_case {
  const char* name;
  int own_flips;  // bits of each word that each place, and a stranger, play of its own
  bool stranger;  // the query shares only the part (else: the song at 200)
  bool found;
  int room_flips = 10;  // bits of each word the room changes, three in every 16th
};

class RepeatTest : public FingerprintMatcherTest,
                   public ::testing::WithParamInterface<repeat_case> {};

TEST_P(RepeatTest, OnlyARecordingThatSidesWithTheMatchWhereTheRepeatDiffersIsAnswered) {
  const repeat_case& c = GetParam();
  std::mt19937 random(61);
  const auto flipped = [&](std::uint32_t word, int flips) {
    std::uint32_t mask = 0;
    while (__builtin_popcount(mask) < flips) mask |= 1u << (random() % 32);
    return word ^ mask;
  };
  words_t part(658);
  for (auto& w : part) w = static_cast<std::uint32_t>(random());
  words_t song(1800);
  for (auto& w : song) w = static_cast<std::uint32_t>(random());
  for (const int at : {200, 1000})
    for (std::size_t i = 0; i < part.size(); ++i) song[at + i] = flipped(part[i], c.own_flips);
  catalogue_.add("repeating", song);
  // The room: ten bits of each word, three in every 16th (BER 0.30).
  words_t query(part.size());
  for (std::size_t i = 0; i < query.size(); ++i) {
    const std::uint32_t played = c.stranger ? flipped(part[i], c.own_flips) : song[200 + i];
    query[i] = flipped(played, i % 16 == 0 ? std::min(3, c.room_flips) : c.room_flips);
  }
  const fingerprint_match m = catalogue_.match(query);
  EXPECT_EQ(c.found, m.found) << m.song_id << " at " << m.offset << ", significance "
                              << m.significance << ", elsewhere in time "
                              << m.own_background_significance << ", sides with the match "
                              << m.sides_with_match << " over " << m.differing_bits << " bits";
  EXPECT_EQ("repeating", m.song_id);
  // An exact repeat is the song at either place.
  if (c.found && c.own_flips > 0) {
    EXPECT_EQ(200L, m.offset);
  } else if (c.found) {
    EXPECT_TRUE(m.offset == 200 || m.offset == 1000) << m.offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Repeats, RepeatTest,
                         ::testing::Values(
                             // Three bits of each word its own at each place: the match 5.1, the
                             // repeat 3.2, 1.9 below; but the recording agrees with the match in
                             // 70 % of the 3,900 bits where the places differ.
                             repeat_case{"a_noisy_recording_of_a_close_repeat", 3, false, true},
                             // The stranger agrees with each place about as well (3.2) and with
                             // either in about half the bits where they differ.
                             repeat_case{"a_stranger_sharing_the_repeated_part", 3, true, false},
                             // The song plays the same words again (a pasted chorus, a loop): a
                             // noisy recording of them is the song wherever it aligns, and the
                             // repeat is no evidence against the match.
                             repeat_case{"a_noisy_recording_of_an_exact_repeat", 0, false, true},
                             // A clean recording (BER 0.03, significance 12) agrees as only the
                             // song's own recording does, wherever the song repeats itself.
                             repeat_case{"a_clean_recording_of_an_exact_repeat", 0, false, true,
                                         1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording of the song keeps its time in its own proportion: played a
// little faster or slower, each third of the query lies where a straight
// line through the song's time puts it, and it is the song. A query that
// agrees with the song here and there, off any such line (a song that
// shares a part with it at places of its own), is not.
struct tempo_case {
  const char* name;
  double tempo;  // the query's words per word of the song
  bool found;
  long jump = 0;  // words the query's middle third lies off the line
};

class TempoTest : public FingerprintMatcherTest,
                  public ::testing::WithParamInterface<tempo_case> {};

TEST_P(TempoTest, AQueryThatKeepsTheSongsTimeInItsOwnProportionIsAnswered) {
  const tempo_case& c = GetParam();
  std::mt19937 random(67);
  // Like a song's words, which change little from one to the next (their
  // frames overlap): each random word held for eight places, one bit of
  // each place its own.
  words_t song(1800);
  std::uint32_t held = 0;
  for (std::size_t k = 0; k < song.size(); ++k) {
    if (k % 8 == 0) held = static_cast<std::uint32_t>(random());
    song[k] = held ^ (1u << (random() % 32));
  }
  catalogue_.add("timed", song);
  // The song from 400 on at `tempo`, with six bits of each word changed,
  // two in every 16th (BER 0.18): each of the query's words is the song's
  // word at its place in the song's time (the middle third `jump` later).
  words_t query(658);
  for (std::size_t i = 0; i < query.size(); ++i) {
    const long off_line = i >= query.size() / 3 && i < 2 * query.size() / 3 ? c.jump : 0;
    const auto at =
        static_cast<std::size_t>(400 + off_line + std::lround(c.tempo * static_cast<double>(i)));
    std::uint32_t mask = 0;
    while (__builtin_popcount(mask) < (i % 16 == 0 ? 2 : 6)) mask |= 1u << (random() % 32);
    query[i] = song[at] ^ mask;
  }
  const fingerprint_match m = catalogue_.match(query);
  EXPECT_EQ(c.found, m.found) << m.song_id << " at " << m.offset << ", significance "
                              << m.significance << ", stretch " << m.stretch << ", drift "
                              << m.drift;
  EXPECT_EQ("timed", m.song_id);
  if (c.found) {
    EXPECT_EQ(400L, m.offset);
    EXPECT_NEAR((c.tempo - 1) * static_cast<double>(query.size() - 1),
                static_cast<double>(m.stretch), 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tempos, TempoTest,
                         ::testing::Values(
                             // The thirds lie where the whole does.
                             tempo_case{"the_songs_own_tempo", 1.0, true},
                             // 1.2 % faster or slower: at the song's own speed the query agrees
                             // with it as a noisy recording does (significance 5.6), its thirds
                             // six words apart from first to last; in its own proportion as well
                             // as a query at the song's tempo (8.1 against 8.2).
                             tempo_case{"faster_by_a_little", 1.012, true},
                             tempo_case{"slower_by_a_little", 0.988, true},
                             // 2 % faster: 13 words from first to last.
                             tempo_case{"faster_by_two_percent", 1.02, true},
                             // Its middle third lies six words off the line its ends keep.
                             tempo_case{"off_the_line", 1.0, false, 6},
                             tempo_case{"off_a_slower_line", 0.99, false, -6}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a noisy room few of a recording's words lie within three bits of the
// song's, so the votes may find the song only where it agrees less well.
// The match is the song's best place: where the query agrees with it
// better, weighed against the rest of the song from there.
TEST_F(FingerprintMatcherTest, TheMatchIsTheSongsBestPlaceThoughTheVotesFoundAWeakerOne) {
  std::mt19937 random(71);
  words_t query(658);
  for (auto& w : query) w = static_cast<std::uint32_t>(random());
  const auto flipped = [&](std::uint32_t word, int flips) {
    std::uint32_t mask = 0;
    while (__builtin_popcount(mask) < flips) mask |= 1u << (random() % 32);
    return word ^ mask;
  };
  // At 200 the query with eight bits of every word changed (BER 0.25, no
  // word near enough to vote); at 1,000 with twelve, two in every 16th
  // (BER 0.35, a vote in every 16th word).
  words_t song(1800);
  for (auto& w : song) w = static_cast<std::uint32_t>(random());
  for (std::size_t i = 0; i < query.size(); ++i) {
    song[200 + i] = flipped(query[i], 8);
    song[1000 + i] = flipped(query[i], i % 16 == 0 ? 2 : 12);
  }
  catalogue_.add("twice", song);
  const fingerprint_match m = catalogue_.match(query);
  EXPECT_TRUE(m.found) << m.song_id << " at " << m.offset << ", significance " << m.significance
                       << ", sides with the match " << m.sides_with_match;
  EXPECT_EQ("twice", m.song_id);
  EXPECT_EQ(200L, m.offset);
}

// A song the catalogue holds twice (the same recording under two sets of
// tags) is not its own runner-up: a noisy recording of it is answered.
TEST_F(FingerprintMatcherTest, ACopyOfTheSongDoesNotMakeItsMatchAmbiguous) {
  words_t copy = songs_[7];
  for (std::size_t i = 0; i < copy.size(); i += 5) copy[i] ^= 1u << (i % 32);
  catalogue_.add("song-7-copy", copy);
  const fingerprint_match m = catalogue_.match(excerpt(7, 500, 658, 10, 16, 3));
  ASSERT_TRUE(m.found) << "significance " << m.significance << ", runner-up "
                       << m.runner_up_significance;
  EXPECT_EQ(0, m.song_id.rfind("song-7", 0));
  EXPECT_EQ(500L, m.offset);
}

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

// Songs whose words are replaced or removed again and again (a store that
// lets its oldest fingerprints go for new ones): a removed song is no
// longer answered, the others still are where they lie, and the index's
// place numbers stay within a bound however long it goes on, instead of
// running out of their 32 bits.
TEST_F(FingerprintMatcherTest, SongsReplacedAndRemovedWithoutEndKeepTheIndexBounded) {
  std::mt19937 random(5);
  words_t churned(20000);
  for (int round = 0; round <= 150; ++round) {
    for (auto& w : churned) w = static_cast<std::uint32_t>(random());
    catalogue_.set("churned-" + std::to_string(round % 3), churned);
    if (round % 3 == 2) catalogue_.set("churned-" + std::to_string(round % 2), {});
  }
  // The last round set churned-0.
  catalogue_.set("churned-1", {});
  catalogue_.set("churned-2", {});
  catalogue_.set("song-4", {});
  EXPECT_LE(catalogue_.places_handed_out(), (1u << 20) + kSongs * kSongWords + 4 * 20000);
  EXPECT_EQ(catalogue_.size(), std::size_t{kSongs});
  const fingerprint_match kept = catalogue_.match(excerpt(7, 300, 658, 3));
  ASSERT_TRUE(kept.found);
  EXPECT_EQ("song-7", kept.song_id);
  EXPECT_EQ(300L, kept.offset);
  const fingerprint_match last =
      catalogue_.match(words_t(churned.begin() + 1000, churned.begin() + 1658));
  ASSERT_TRUE(last.found);
  EXPECT_EQ("churned-0", last.song_id);
  EXPECT_NE("song-4", catalogue_.match(excerpt(4, 300, 658, 3)).song_id);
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
