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
// agrees about as well with that song a progression earlier or later. So
// does a noisy recording of a song that repeats itself closely (generated
// songs repeat their whole arrangement), and the two are not told apart by
// how far the match stands above the song's other places. What tells them
// apart better is where the song's own words at the match and at another
// place (at least two frames' length, 64 words, away) differ: there the
// query agrees with exactly one of them. A recording of the song agrees
// with the match in most of those bits; a stranger, whose own parts are
// neither place's, in about half of them, whichever place the search
// picked. The measure is (share agreeing with the match - 0.5) x the
// square root of the differing bits, the least over the song's best other
// places compared. It is not enough alone: where the accompaniment itself
// changes from place to place (another chord a bar earlier) a stranger
// sides with the match too, by up to 11 on generated families.
//
// Songs repeat themselves, and a recording of a repeated part is the song
// wherever it aligns. A place where the song's own words are the match's
// (fewer than a tenth of their bits differ: a chorus pasted again, a loop)
// is the same recording as the match: neither it nor the places next to it
// give evidence against the match. A part played again (another take of
// the chorus) differs from the match in its performance, and there a
// recording sides with the match by less the noisier the room.
//
// A recording keeps the song's time in its own proportion: played up to
// max_speed_change (2.5 %) faster or slower (radio, a turntable, tape, a
// DJ), its words lie in the song's time along a straight line whose slope
// is the speed. The match is the best alignment at every such stretch
// near the voted one (fit_time), and everything after it (the song's other
// places, the drift, the runner-up in its own best stretch) is weighed
// along that line, so a recording 1 % fast is named as one at the song's
// speed. What such a recording does keep is the line: the best offsets of
// its thirds lie within a word of where the line puts them (in 98 to 99 %
// of noisy excerpts). A query whose agreement wanders off any line (a
// stranger whose accompaniment matches here and there) is refused.
//
// The votes may find the song only at a weak alignment (in a noisy room
// few words of a recording lie within three bits of the song's): when the
// song agrees better at another place, that place is the match, weighed
// against the rest of the song in turn.
//
// So a match must stand out from the query's chance level among other
// songs, keep the song's time, and side with the match against the song's
// other places:
// - significance at least min_significance (2.5: 0.40 over 658 words, 0.34
//   over 256);
// - at least runner_up_ratio (2.5) times the runner-up's, or, from
//   sure_significance (7: 0.227 over 658 words), at least sure_ratio (1.6)
//   times the runner-up's;
// - the best offsets of the query's thirds (each searched within 16 words
//   of where the match's line puts it) at most max_drift (1) word apart;
// - siding with the match at least min_sides_with_match (6) against each
//   of the song's eight best other places in time that are not copies of
//   the match, except those it is runner_up_ratio times (near chance
//   beside it) and those that share fewer than min_overlap of the query's
//   words with the match; from sure_in_time_significance (10: 0.11 over
//   658 words, as only a clean recording agrees; strangers reached 8.7)
//   the song's other places are not weighed;
// - anything else is refused.
//
// The order of those goals is recall on real recordings first, then as few
// near strangers as that allows, and never an unrelated song. A recording
// in a noisy room of a part the song plays again sides with the match by
// 3 to 10, and strangers of generated families that keep a member's time
// (in its own proportion) by up to 11. Over 1,728 excerpts of strangers
// of 5 family seeds, 480 noisy excerpts of generated songs that replay
// their whole arrangement and the identify bench's 800 at 10 dB, the
// threshold of 6 names 98 % and 92 % of those at 10 dB and 6 strangers'
// excerpts (5 clean), where 10 named 85 % and 82 % and 1. A stranger at
// a tempo of its own within 2.5 % of the song's over the song's
// accompaniment lies on a line as a recording played that much off speed
// does, and a recording off speed is weighed as one at the song's speed.
// A song over the same beat as a catalogue song, or a remix of its own
// audio, agrees with it as its recording does, and no fingerprint of a
// recording's bands can tell them apart: they may be named
// (docs/identify.md).
//
// Threads: a catalogue belongs to its owner (the service state, under its
// lock); match reads it and works in the catalogue's own working space, so
// one match runs at a time.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
#define HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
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
  // Where the matched song's words at the match and at a place elsewhere
  // in time differ (differing_bits of them), how far the query sides with
  // the match: (share agreeing with the match - 0.5) x the square root of
  // the bits; the least over the places compared.
  std::size_t differing_bits = 0;
  double sides_with_match = 0;
  // How many more of the matched song's words the query's words span than
  // their own number (more than 0: a recording played faster than the
  // song; less than 0: slower): its words lie in the song's time in that
  // proportion.
  long stretch = 0;
  // How far the best offsets of the query's thirds within the matched song
  // lie from where that proportion puts them, in words (the most apart
  // less the least): a recording of the song keeps its time.
  long drift = 0;
  // Each place elsewhere in time compared in full: its significance, how
  // far the query sides with the match against it and over how many bits
  // (not a number: it shares too few words with the match to tell), and
  // where it lies from the match.
  struct place {
    double significance = 0, sides = 0;
    std::size_t differing_bits = 0;
    long offset = 0;
  };
  std::vector<place> places;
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
  static constexpr double min_sides_with_match = 6.0;
  static constexpr double sure_in_time_significance = 10.0;
  static constexpr long max_drift = 1;
  // A recording played up to this much faster or slower than the song
  // (2.5 %) is compared in the song's time.
  static constexpr double max_speed_change = 0.025;
  // Catalogue words at most this many bits from a query word vote.
  static constexpr int max_vote_distance = 3;

  fingerprint_catalogue();
  ~fingerprint_catalogue();
  fingerprint_catalogue(const fingerprint_catalogue&) = delete;
  fingerprint_catalogue& operator=(const fingerprint_catalogue&) = delete;

  void clear();
  // Appends a song (a song id not in the catalogue yet).
  void add(const std::string& song_id, std::vector<std::uint32_t> words);
  // Adds the song, or replaces its words (none: the song goes): only its
  // own index entries change. Words too few to match (under min_overlap)
  // leave it unmatched.
  void set(const std::string& song_id, std::vector<std::uint32_t> words);
  fingerprint_match match(const std::vector<std::uint32_t>& query) const;

  // (0.5 - bit error rate) x the square root of the words compared: how
  // many chance deviations an alignment lies below the half of its bits
  // that unrelated audio gets wrong.
  static double significance(double bit_error_rate, std::size_t overlap);
  // The acceptance rule over a match's evidence (see the file comment).
  static bool accepted(const fingerprint_match& m);
  // The songs that have words.
  std::size_t size() const { return _live_songs; }
  // The place numbers handed out since the index was last built: about
  // twice the words indexed at most (or a million), however often songs
  // were replaced or removed.
  std::size_t places_handed_out() const { return _next_place; }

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

  // Where the words of a query of `size` words lie in a song's time from an
  // alignment's offset: word i at at[i], i itself at the song's speed,
  // i + stretch x i / (size - 1) (rounded) played slower or faster.
  struct time_map {
    long stretch = 0;
    std::vector<long> at;
    time_map(std::size_t size, long stretch);
    // The query words [*first, *last) that lie within a song of `song_size`
    // words at `offset`.
    void overlap(long offset, long song_size, long* first, long* last) const;
  };
  // The best alignment of `query` with `words` within kDriftSearch words of
  // `offset`, at every stretch up to max_stretch of the query's words.
  struct fitted_time {
    long offset = 0, stretch = 0;
    double significance = 0, rate = 1;
    std::size_t overlap = 0;
  };
  static fitted_time fit_time(const std::vector<std::uint32_t>& query,
                              const std::vector<std::uint32_t>& words, long offset);

  // `query` against `words` at least two frames' length from
  // `matched_offset`, where it matched with `matched_significance`.
  // The matched song elsewhere in time: its most significant alignment
  // there, and the least that the query sides with the match against one
  // of the places compared (see fingerprint_match).
  // (None compared: nothing sides against the match.)
  struct background_in_time {
    double significance = 0;
    std::size_t differing_bits = 0;
    double sides_with_match = std::numeric_limits<double>::infinity();
    // The most significant place: where, its bit error rate and overlap.
    long best_offset = 0;
    double best_rate = 1;
    std::size_t best_overlap = 0;
    std::vector<fingerprint_match::place> places;
  };
  static background_in_time elsewhere_in_time(const std::vector<std::uint32_t>& query,
                                              const std::vector<std::uint32_t>& words,
                                              long matched_offset, double matched_significance,
                                              const time_map& map);

  // How far apart the best offsets of the query's kDriftParts parts lie,
  // each searched within kDriftSearch words of where `map` puts it from
  // `offset` in `words`.
  static constexpr long kDriftParts = 3;
  static constexpr long kDriftSearch = 16;
  static long drift_of(const std::vector<std::uint32_t>& query,
                       const std::vector<std::uint32_t>& words, long offset, const time_map& map);

  // Places replaced or removed that are left unused before the index is
  // built anew at the latest.
  static constexpr std::uint64_t kMinUnusedPlaces = 1u << 20;

  void index_words(std::uint32_t song, const std::vector<std::uint32_t>& words);
  // Takes the song's words out of the index; puts them in (building the
  // index anew when the unused places call for it).
  void unindex(std::uint32_t song);
  void index_song(std::uint32_t song);
  void rebuild();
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
  // The words in the index, and the songs that have words.
  std::uint64_t _live_places = 0;
  std::size_t _live_songs = 0;
  // What match works in: one match at a time.
  std::unique_ptr<working_space> _work;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
