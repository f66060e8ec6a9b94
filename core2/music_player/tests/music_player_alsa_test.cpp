// The player through the real renderer (renderer 1) on the ALSA file device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/tests/test_threads.h"
#include "music_player/music_player.h"
#include "music_player/tests/player_fixture.h"

namespace core2 {
namespace {

constexpr int kRate = 44100;

class MusicPlayerAlsaTest : public testing::player_fixture {
 protected:
  // The test shuts the player down itself.
  void TearDown() override { collections_manager::instance().stop(); }

  // Writes a half-second stereo song; `sign` -1 gives the negated samples.
  std::vector<std::int16_t> write_song(const std::string& name, int sign) {
    std::vector<std::int16_t> samples = testing::numbered_stereo(kRate / 2);
    for (std::int16_t& s : samples) s = static_cast<std::int16_t>(sign * s);
    testing::write_pcm_wav(dir_.file(name), kRate, 2, samples);
    _song_ids.push_back(add_song(dir_.file(name)));
    return samples;
  }

  // The file device, not truncated: the renderer opens the device again
  // for the next song, and ALSA then writes to "out.raw.0001" and so on.
  void use_appending_file() {
    const std::string conf = device.folder() + "/asound.conf";
    std::ofstream(conf) << "pcm.!default { type file; slave.pcm { type null }; file \""
                        << device.capture_path() << "\"; format \"raw\"; truncate false }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }

  // Every capture file's samples, in the order they were written.
  std::vector<std::int16_t> captured() {
    std::vector<std::int16_t> all;
    for (int i = 0;; ++i) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%04d", i);
      std::ifstream in(device.capture_path() + (i == 0 ? "" : suffix), std::ios::binary);
      if (!in) break;
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::size_t at = all.size();
      all.resize(at + bytes.size() / 2);
      std::copy(bytes.data(), bytes.data() + (all.size() - at) * 2,
                reinterpret_cast<char*>(all.data() + at));
    }
    return all;
  }

  testing::alsa_test_device device;
};

// Two songs of a list play one after the other through the device, each
// end recorded as a complete listen, and the player stops after the last.
TEST_F(MusicPlayerAlsaTest, PlaysAListThroughTheRendererToItsEnd) {
  use_appending_file();
  std::vector<std::int16_t> expected = write_song("a.wav", 1);
  const std::vector<std::int16_t> second = write_song("b.wav", -1);
  expected.insert(expected.end(), second.begin(), second.end());

  music_player& player = music_player::instance();
  std::atomic<int> listens{0};
  std::vector<std::string> actions;
  std::mutex actions_mutex;
  player.core().set_listen_sink([&](const player_listen& l) {
    std::lock_guard<std::mutex> lock(actions_mutex);
    actions.push_back(l.action);
    ++listens;
  });
  std::atomic<int> started{0};
  boost::signals2::scoped_connection c = player.connect_playing([&] { ++started; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return started.load() == 2 && listens.load() == 2; }, 20,
                      "both songs played");
  testing::wait_until([&] { return !player.is_playing(); }, 5, "the pause after the last song");
  EXPECT_EQ(player.current_song().filename, dir_.file("b.wav"));
  player.shutdown();  // releases the renderer, which closes the device

  // The last song stays current and paused; the shut-down records that.
  EXPECT_EQ(actions, (std::vector<std::string>{"complete", "complete", "pause"}));
  const std::vector<std::int16_t> played = testing::without_silent_frames(captured(), 2);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
}

// A deleted and a damaged file in the middle of a list are skipped: no
// listen for them, one unplayable signal each, and the list plays on to its
// end. A list of nothing but unplayable songs pauses once every one failed.
TEST_F(MusicPlayerAlsaTest, AListWithADeletedAndADamagedSongPlaysToItsEnd) {
  use_appending_file();
  std::vector<std::int16_t> expected = write_song("a.wav", 1);
  write_song("deleted.wav", 1);
  std::remove(dir_.file("deleted.wav").c_str());
  _song_ids.push_back(add_song(dir_.file("damaged.wav")));
  std::ofstream(dir_.file("damaged.wav"), std::ios::binary) << std::string(4096, '\x5a');
  const std::vector<std::int16_t> second = write_song("b.wav", -1);
  expected.insert(expected.end(), second.begin(), second.end());

  music_player& player = music_player::instance();
  std::mutex mutex;
  std::vector<std::string> actions;
  std::vector<std::string> unplayable;
  player.core().set_listen_sink([&](const player_listen& l) {
    std::lock_guard<std::mutex> lock(mutex);
    actions.push_back(l.action);
  });
  boost::signals2::scoped_connection u = player.connect_unplayable([&](const song_metadata& song) {
    std::lock_guard<std::mutex> lock(mutex);
    unplayable.push_back(song.filename);
  });
  std::atomic<int> started{0};
  boost::signals2::scoped_connection c = player.connect_playing([&] { ++started; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  auto completes = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::count(actions.begin(), actions.end(), "complete");
  };
  testing::wait_until([&] { return started.load() == 2 && completes() == 2; }, 20,
                      "both playable songs played");
  testing::wait_until([&] { return !player.is_playing(); }, 5, "the pause after the last song");
  EXPECT_EQ(player.current_song().filename, dir_.file("b.wav"));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(actions, (std::vector<std::string>{"complete", "complete"}));
    EXPECT_EQ(unplayable,
              (std::vector<std::string>{dir_.file("deleted.wav"), dir_.file("damaged.wav")}));
    unplayable.clear();
  }

  // Nothing playable: each song is tried once, then the player pauses.
  player.set_repeat_mode(2);
  ASSERT_TRUE(player.set_music_source(
      mskList,
      std::shared_ptr<song_collection>(
          collections_manager::instance().songs_with_ids({_song_ids[1], _song_ids[2]}).release()),
      0));
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(started.load(), 2);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(unplayable,
              (std::vector<std::string>{dir_.file("deleted.wav"), dir_.file("damaged.wav")}));
  }
  player.shutdown();

  const std::vector<std::int16_t> played = testing::without_silent_frames(captured(), 2);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
}

// Without an output device every open fails, but the songs are sound: the
// player pauses on the first one instead of passing the list as unplayable.
TEST_F(MusicPlayerAlsaTest, WithoutAnOutputDeviceThePlayerPausesOnTheFirstSong) {
  device.use_none();
  write_song("a.wav", 1);
  write_song("b.wav", -1);
  music_player& player = music_player::instance();
  std::atomic<int> unplayable{0};
  std::atomic<int> no_output{0};
  boost::signals2::scoped_connection u =
      player.connect_unplayable([&](const song_metadata&) { ++unplayable; });
  boost::signals2::scoped_connection n = player.connect_no_output([&] { ++no_output; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(player.current_song().filename, dir_.file("a.wav"));
  EXPECT_EQ(unplayable.load(), 0);
  EXPECT_EQ(no_output.load(), 1) << "the missing device is reported";
  player.shutdown();
}

// Files the renderer cannot play, some of which FFmpeg's probe reads well
// (a picture named as MP3 probes as a video stream): the renderer, not the
// probe, says whether the song or the output failed, so all are skipped
// and the list plays on. Taking the probe's word, the player had blamed
// the audio output and stopped at the picture without a word.
TEST_F(MusicPlayerAlsaTest, UnplayableFilesAreSkippedNotTakenForAMissingDevice) {
  use_appending_file();
  write_song("a.wav", 1);
  _song_ids.push_back(add_song(dir_.file("empty.mp3")));
  std::ofstream(dir_.file("empty.mp3"), std::ios::binary).flush();
  _song_ids.push_back(add_song(dir_.file("noise.mp3")));
  {
    std::ofstream noise(dir_.file("noise.mp3"), std::ios::binary);
    std::mt19937 random(7);
    for (int i = 0; i < 64 * 1024; ++i) noise.put(static_cast<char>(random() & 0xff));
  }
  _song_ids.push_back(add_song(dir_.file("picture.mp3")));
  {
    // A 1x1 PNG.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
        0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::ofstream(dir_.file("picture.mp3"), std::ios::binary)
        .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  }
  write_song("b.wav", -1);

  music_player& player = music_player::instance();
  std::mutex mutex;
  std::vector<std::string> unplayable;
  std::atomic<int> no_output{0};
  boost::signals2::scoped_connection u = player.connect_unplayable([&](const song_metadata& song) {
    std::lock_guard<std::mutex> lock(mutex);
    unplayable.push_back(song.filename);
  });
  boost::signals2::scoped_connection n = player.connect_no_output([&] { ++no_output; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return player.current_song().filename == dir_.file("b.wav"); }, 20,
                      "the list reached its last song");
  testing::wait_until([&] { return !player.is_playing(); }, 10, "the pause after the last song");
  player.shutdown();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(unplayable, (std::vector<std::string>{dir_.file("empty.mp3"), dir_.file("noise.mp3"),
                                                  dir_.file("picture.mp3")}));
  EXPECT_EQ(no_output.load(), 0);
}

}  // namespace
}  // namespace core2
