// stand_in::fingerprint_matcher: how the stand-in web service recognises an
// uploaded recording among the songs whose fingerprints it stores.
//
// A fingerprint is a byte string of 32-bit words, least significant byte
// first. The catalogue keeps an inverted index from each word to where it
// occurs (song, position). A query probes each of its words and the 32
// words one bit away from it; every hit votes for an alignment (song,
// offset of the query within the song). The best-voted alignments are then
// scored by their bit error rate over the overlap of the query and the
// song (and at the offsets next to each, for a recording rarely starts on
// a frame of the song's); the lowest rate wins when it is below 0.35 over
// at least 256 words.
// Words that occur very often (silence) are not used for voting.
//
// Threads: a catalogue belongs to its owner (the service state, under its
// lock); match only reads it.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
#define HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace stand_in {

// The words of a fingerprint's bytes (a trailing partial word is dropped),
// at most `max_words` of them.
std::vector<std::uint32_t> fingerprint_words(const std::string& bytes,
                                             std::size_t max_words = 1u << 20);

struct fingerprint_match {
  bool found = false;
  std::string song_id;  // the matched song's server id
  double bit_error_rate = 1;
  std::size_t overlap = 0;  // words compared
  long offset = 0;          // where the query starts within the song
};

class fingerprint_catalogue {
 public:
  static constexpr double max_bit_error_rate = 0.35;
  static constexpr std::size_t min_overlap = 256;

  void clear();
  void add(const std::string& song_id, std::vector<std::uint32_t> words);
  fingerprint_match match(const std::vector<std::uint32_t>& query) const;
  std::size_t size() const { return _songs.size(); }

 private:
  struct entry {
    std::uint32_t song;
    std::uint32_t position;
  };
  struct stored_song {
    std::string id;
    std::vector<std::uint32_t> words;
  };

  std::vector<stored_song> _songs;
  std::unordered_map<std::uint32_t, std::vector<entry>> _index;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_FINGERPRINT_MATCHER_H_
