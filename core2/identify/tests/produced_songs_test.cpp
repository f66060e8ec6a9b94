// Identification of recordings a user makes of a produced song, through the
// product's path (a recording in the recorder's format, its fingerprint
// uploaded and recognised by the stand-in, the answer in
// recognized_songs): a song built in sections whose chorus is pasted
// again sample for sample (generated_songs.h, make_produced_song). A
// recording of the chorus in a noisy room is the song wherever the chorus
// lies; a recording played 1 % faster or slower (a turntable, tape, radio)
// is the song too; a recording of a song the catalogue does not hold is
// named as none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "fingerprinter/testing/generated_songs.h"
#include "identify/tests/identify_fixture.h"
#include "utils/little_endian.h"

namespace core2 {
namespace {

using namespace testing::generated;

constexpr double kClipSeconds = 8;
// A third of a produced song's length: about a minute, every section there.
constexpr double kScale = 0.3;
constexpr unsigned kSongSeed = 3004, kUnrelatedSeed = 3041;
constexpr const char* kTitle = "Pasted Chorus";

// The catalogue's song and an unrelated one, made once for every case.
struct made_songs {
  produced_song song, unrelated;
  std::string fingerprint;

  made_songs() {
    const wavetable w;
    std::thread other([&] { unrelated = make_produced_song(kUnrelatedSeed, w, true, kScale); });
    song = make_produced_song(kSongSeed, w, true, kScale);
    for (std::uint32_t word : testing::generated::fingerprint(kRate, 2, song.pcm))
      append_le32(fingerprint, word);
    other.join();
  }

  // Where the song's `n`th chorus starts, in samples of kRate.
  std::size_t chorus(int n) const {
    for (const section& s : song.sections)
      if (s.kind == section_kind::chorus && n-- == 0) return s.first;
    return 0;
  }
};

const made_songs& songs() {
  static const made_songs made;
  return made;
}

class ProducedSongTest : public testing::identify_test {
 protected:
  void SetUp() override {
    testing::identify_test::SetUp();
    picojson::object song;
    song["serverId"] = picojson::value("srv-produced");
    song["title"] = picojson::value(kTitle);
    song["artist"] = picojson::value("Studio Band");
    song["album"] = picojson::value("Sections");
    song["genre"] = picojson::value("Pop");
    song["fingerprint"] = picojson::value(songs().fingerprint);
    picojson::object state;
    state["songs"] = picojson::value(picojson::array{picojson::value(song)});
    std::string error;
    ASSERT_TRUE(service_->state().seed(picojson::value(state), &error)) << error;
  }

  // The title that the identification of a recording of `pcm` (kRate
  // stereo) from sample `first` on, played at `speed`, with pink noise at
  // `snr` dB (0: none), stored ("" when it named none).
  std::string identified(const pcm_t& pcm, std::size_t first, double speed, int snr) {
    const auto frames = static_cast<std::size_t>((kClipSeconds * speed + 0.1) * kRate);
    pcm_t stereo(pcm.begin() + 2 * first, pcm.begin() + 2 * (first + frames));
    if (snr > 0) stereo = pink_noise(stereo, snr, static_cast<unsigned>(first));
    pcm_t recording = to_recording(stereo, speed);
    recording.resize(static_cast<std::size_t>(kClipSeconds * kRecordingRate));
    return identified_title(recording);
  }
};

TEST_F(ProducedSongTest, ANoisyRecordingOfAPastedChorusIsTheSongInEachOfItsChoruses) {
  // A second into each chorus, and one the recording starts later in the
  // last: the same words lie at three places of the song.
  for (const int chorus : {0, 1, 2}) {
    for (const double into : {1.0, 2.7}) {
      const std::size_t first = songs().chorus(chorus) + static_cast<std::size_t>(into * kRate);
      EXPECT_EQ(kTitle, identified(songs().song.pcm, first, 1, 12))
          << "chorus " << chorus << ", " << into << " s in";
    }
  }
}

TEST_F(ProducedSongTest, ARecordingAPercentFastOrSlowIsTheSong) {
  for (const double speed : {1.01, 0.99}) {
    for (const double from : {5.0, 23.4}) {
      EXPECT_EQ(kTitle,
                identified(songs().song.pcm, static_cast<std::size_t>(from * kRate), speed, 0))
          << "speed " << speed << " from " << from << " s";
    }
  }
}

TEST_F(ProducedSongTest, ARecordingOfAnUnrelatedSongIsNoSong) {
  const produced_song& other = songs().unrelated;
  for (const double from : {3.0, 20.5, 41.0}) {
    for (const double speed : {1.0, 1.01}) {
      const std::size_t first = static_cast<std::size_t>(from * kRate);
      EXPECT_EQ("", identified(other.pcm, first, speed, 0))
          << "from " << from << " s, speed " << speed;
      EXPECT_EQ("", identified(other.pcm, first, speed, 12)) << "from " << from << " s, 12 dB";
    }
  }
}

}  // namespace
}  // namespace core2
