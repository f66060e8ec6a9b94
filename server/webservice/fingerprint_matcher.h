// stand_in::fingerprint_matcher: how the stand-in web service recognises an
// uploaded recording among the songs whose fingerprints it stores.
//
// A fingerprint is a byte string of 32-bit words, least significant byte
// first. A recording's words differ from the song's words at the same
// place by a bit error rate that grows with the room's noise (a quarter to
// a third of the bits at 10 dB SNR), so few of them are the same word or
// one bit away; most of the evidence lies a few bits away. Every word of
// the catalogue within `max_vote_distance` bits of a query word votes for
// an alignment (song, offset of the query within the song). Such words
// are found through two inverted indexes, one by each 16-bit half of a
// word: two words within three bits agree in one half to at most one bit,
// so probing each half of a query word and its 16 one-bit flips finds them
// all. Every voted alignment is then scored by its bit error rate over the
// overlap of the query and the song (and at the offsets next to each, for a
// recording rarely starts on a frame of the song's): at 10 dB SNR the right
// alignment may have three votes and a few hundred chance ones more. Only an
// upload far longer than a recording is held to its best-voted alignments.
// Votes only choose what is compared: the comparison alone accepts a match.
// Halves that open very long lists (silence, a held tone) are not probed.
//
// The acceptance rule. An alignment of n words with bit error rate r has
// the significance (0.5 - r) x sqrt(n): unrelated audio gets about half of
// its bits wrong, and the spread of its rate shrinks with the square root of
// the words compared, so a short overlap (a query hanging off a song's end)
// must agree better than a long one. The most significant alignment is the
// match. Music is not random words: among thousands of songs some always
// resemble a query a little, most of all over short overlaps. At 2,000
// generated songs the most significant alignment of a song outside the
// catalogue mostly stays under 3 but reaches 4.5 (0.22 over 267 words),
// and a generated song that resembles a catalogue song throughout
// reaches 5.8 (0.27 over 658 words, as close as a recording in a noisy
// room); the plain rate rule, 0.35 over at least 256 words, accepted 11 of
// 800 such songs. So a match must also stand out from the query's own
// chance level, measured by the runner-up, the most significant alignment
// of any other song (not a copy of the same recording), which for such a
// song is about 2.5 and for a song of the catalogue mostly under 2.
//
// Songs are not all strangers to each other either: songs of one album or
// producer share key, progression, sounds and tempo, each with a melody,
// bass line and drums of its own. A recording of a song outside the
// catalogue that shares its accompaniment with one in it agrees with that
// song about as well as a clean recording of a song agrees with its
// family's other members (significance 3 to 7.5 over 8 s), and the
// catalogue may hold no other member of the family to be its runner-up.
// But its agreement is the accompaniment's, which recurs: the same query
// agrees about as well with that song a progression earlier or later (on
// generated families, the match stood at most 1.9 above the best alignment
// of the same song at least two frames' length, 64 words, away). A
// recording of the song itself agrees also in melody, bass and drums,
// which a repeat of the song only partly plays the same: clean, it stands
// 5 or more above its own repeats. So a match must stand out from the
// query's chance level among other songs and from the matched song's own
// background in time:
// - significance at least min_significance (2.5: 0.40 over 658 words, 0.34
//   over 256);
// - at least runner_up_ratio (2.5) times the runner-up's, or, from
//   sure_significance (7: 0.227 over 658 words), at least sure_ratio (1.6)
//   times the runner-up's;
// - at least in_time_margin (2.5) above the song's best alignment elsewhere
//   in time, or runner_up_ratio times it (when both are near chance);
// - anything else is refused: a song is never named on evidence that its
//   family or its own other places give about as well. A recording in a
//   noisy room of a song that repeats itself closely may be refused.
//
// Threads: a catalogue belongs to its owner (the service state, under its
// lock); match reads it and works in the catalogue's own working space, so
// one match runs at a time.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
#define HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stand_in {

// The words of a fingerprint's bytes (a trailing partial word is dropped),
// at most `max_words` of them.
std::vector<std::uint32_t> fingerprint_words(const std::string& bytes,
                                             std::size_t max_words = 1u << 20);

// The most significant alignment; found when the rule accepts it (the
// other fields describe it either way).
struct fingerprint_match {
  bool found = false;
  std::string song_id;  // the matched song's server id
  double bit_error_rate = 1;
  std::size_t overlap = 0;  // words compared
  long offset = 0;          // where the query starts within the song
  // How far the match stands out from chance (fingerprint_catalogue::
  // significance), and the most significant alignment of any other song
  // (0: none was compared in full).
  double significance = 0;
  double runner_up_significance = 0;
  // The most significant alignment of the matched song elsewhere in time
  // (two frames' length or more from the match).
  double own_background_significance = 0;
  std::size_t alignments = 0;  // alignments of the query compared
};

class fingerprint_catalogue {
 public:
  static constexpr std::size_t min_overlap = 256;
  // The acceptance rule (see the file comment).
  static constexpr double min_significance = 2.5;
  static constexpr double sure_significance = 7.0;
  static constexpr double runner_up_ratio = 2.5;
  static constexpr double sure_ratio = 1.6;
  static constexpr double in_time_margin = 2.5;
  // Catalogue words at most this many bits from a query word vote.
  static constexpr int max_vote_distance = 3;

  fingerprint_catalogue();
  ~fingerprint_catalogue();
  fingerprint_catalogue(const fingerprint_catalogue&) = delete;
  fingerprint_catalogue& operator=(const fingerprint_catalogue&) = delete;

  void clear();
  // Appends a song (a song id not in the catalogue yet).
  void add(const std::string& song_id, std::vector<std::uint32_t> words);
  // Adds the song, or replaces its words: only its own index entries
  // change. Words too few to match (under min_overlap) leave it unmatched.
  void set(const std::string& song_id, std::vector<std::uint32_t> words);
  fingerprint_match match(const std::vector<std::uint32_t>& query) const;

  // (0.5 - bit error rate) x the square root of the words compared: how
  // many chance deviations an alignment lies below the half of its bits
  // that unrelated audio gets wrong.
  static double significance(double bit_error_rate, std::size_t overlap);
  // The acceptance rule over the best alignment, the runner-up and the
  // matched song's most significant alignment elsewhere in time.
  static bool accepted(double best, double runner_up, double in_time);
  std::size_t size() const { return _songs.size(); }

 private:
  struct stored_song {
    std::string id;
    std::vector<std::uint32_t> words;
    // The place of its first word: a word of the index is named by its
    // place, the song's first place plus its position (songs whose words
    // are not indexed have none).
    std::uint32_t first_place = 0;
  };
  // The words whose one half is the bucket's: each word's other half (all
  // that a probe compares, two bytes a word) and its place.
  struct bucket {
    std::vector<std::uint16_t> others;
    std::vector<std::uint32_t> places;
  };

  struct working_space;

  // The most significant alignment of `query` against `words` at least two
  // frames' length from `matched_offset`.
  static double elsewhere_in_time(const std::vector<std::uint32_t>& query,
                                  const std::vector<std::uint32_t>& words, long matched_offset);

  void index_words(std::uint32_t song, const std::vector<std::uint32_t>& words);
  // The first place and the song of the word of the index at `place`.
  const std::pair<std::uint32_t, std::uint32_t>& song_of_place(std::uint32_t place) const;

  std::vector<stored_song> _songs;
  std::unordered_map<std::string, std::uint32_t> _song_of;
  // _halves[0][h]: the words whose low 16 bits are h; _halves[1][h]: whose
  // high 16 bits are h.
  std::vector<bucket> _halves[2];
  // The first place of every song that was indexed, and the song, in the
  // order of the places (a song indexed anew keeps its old, unused, range).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> _first_places;
  std::uint32_t _next_place = 0;
  // What match works in: one match at a time.
  std::unique_ptr<working_space> _work;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
