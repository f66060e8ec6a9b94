// A generated song that the stand-in web service's recognition catalogue
// knows, for the tests of song identification (the core's and the identify
// tab's): its samples in the recorder's format, for excerpts that a fake
// microphone plays or a test writes as a recording, and the seed that makes
// the stand-in know its words and tags. For tests only.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_TESTING_CATALOGUE_SONG_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_TESTING_CATALOGUE_SONG_H_

#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

#include "fingerprinter/testing/generated_songs.h"
#include "utils/little_endian.h"

namespace core2 {
namespace testing {

struct catalogue_song {
  static constexpr const char* server_id = "srv-song";
  static constexpr const char* title = "Blue Hour";
  static constexpr const char* artist = "Test Band";
  static constexpr const char* album = "Generated";

  // 30 seconds of the song of seed 7.
  catalogue_song() {
    const generated::wavetable w;
    const generated::pcm_t song = generated::make_song(7, w, 30);
    recording_format = generated::to_recording(song);
    const generated::words_t words = generated::fingerprint(generated::kRate, 2, song);
    for (std::uint32_t word : words) append_le32(fingerprint, word);
  }

  // `seconds` from `from` seconds on, in the recorder's format.
  std::vector<std::int16_t> excerpt(double from, double seconds) const {
    const auto first = static_cast<std::size_t>(from * generated::kRecordingRate);
    const auto count = static_cast<std::size_t>(seconds * generated::kRecordingRate);
    return std::vector<std::int16_t>(recording_format.begin() + first,
                                     recording_format.begin() + first + count);
  }

  // The stand-in's seed (service_state::seed) of the song with its words.
  picojson::value seed() const {
    picojson::object seeded;
    seeded["serverId"] = picojson::value(server_id);
    seeded["title"] = picojson::value(title);
    seeded["artist"] = picojson::value(artist);
    seeded["album"] = picojson::value(album);
    seeded["genre"] = picojson::value("Synth");
    seeded["fingerprint"] = picojson::value(fingerprint);
    picojson::object songs;
    songs["songs"] = picojson::value(picojson::array{picojson::value(seeded)});
    return picojson::value(songs);
  }

  generated::pcm_t recording_format;
  // The words as little-endian bytes.
  std::string fingerprint;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_TESTING_CATALOGUE_SONG_H_
