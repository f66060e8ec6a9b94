// The player through the real renderer (renderer 1) on the ALSA file device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/fileutf_input.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/testing/fake_frames.h"
#include "audioplayer/testing/tone_steps.h"
#include "audioplayer/tests/test_threads.h"
#include "music_player/music_player.h"
#include "music_player/play_queue.h"
#include "music_player/tests/player_fixture.h"
#include "social/lastfm_scrobble.h"
#include "social/social_sharing.h"

namespace core2 {
namespace {

constexpr int kRate = 44100;

class MusicPlayerAlsaTest : public testing::player_fixture {
 protected:
  // The test shuts the player down itself.
  void TearDown() override { collections_manager::instance().stop(); }

  // Writes a stereo song, half a second unless `frames` says otherwise;
  // `sign` -1 gives the negated samples.
  std::vector<std::int16_t> write_song(const std::string& name, int sign,
                                       std::size_t frames = kRate / 2) {
    std::vector<std::int16_t> samples = testing::numbered_stereo(frames);
    for (std::int16_t& s : samples) s = static_cast<std::int16_t>(sign * s);
    testing::write_pcm_wav(dir_.file(name), kRate, 2, samples);
    _song_ids.push_back(add_song(dir_.file(name)));
    return samples;
  }

  // The file device, not truncated: the renderer opens the device again
  // for the next song, and ALSA then writes to "out.raw.0001" and so on.
  // A new file each time, as the device's own configurations are, so that
  // a change of device within the same second is seen at the next open.
  void use_appending_file() {
    const std::string conf = device.folder() + "/asound.conf";
    std::ofstream(conf + ".next") << "pcm.!default { type file; slave.pcm { type null }; file \""
                                  << device.capture_path()
                                  << "\"; format \"raw\"; truncate false }\n";
    boost::filesystem::rename(conf + ".next", conf);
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

  // From here on: the songs the player skips into skipped_files(), its
  // complete listens counted in _completes.
  void watch_skips_and_completes() {
    music_player& player = music_player::instance();
    _skips = player.connect_unplayable([this](const song_metadata& song) {
      std::lock_guard<std::mutex> lock(_watch_mutex);
      _skipped_files.push_back(song.filename);
    });
    player.core().set_listen_sink([this](const player_listen& l) {
      if (l.action == "complete") ++_completes;
    });
  }
  std::vector<std::string> skipped_files() {
    std::lock_guard<std::mutex> lock(_watch_mutex);
    return _skipped_files;
  }

  testing::alsa_test_device device;
  std::atomic<int> _completes{0};
  std::mutex _watch_mutex;
  std::vector<std::string> _skipped_files;
  boost::signals2::scoped_connection _skips;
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

// A damaged song in the play queue is skipped with its message and the
// queued song after it plays, as inside a list: when the user presses Play
// with nothing chosen (the queue is all there is) and when a one-song list
// ends. The player had counted the queued song against the list's size
// and paused on it, the next queued song waiting for the user.
TEST_F(MusicPlayerAlsaTest, ADamagedSongInThePlayQueueIsSkippedAndTheQueuePlaysOn) {
  use_appending_file();
  const std::vector<std::int16_t> a = write_song("a.wav", 1);
  const std::vector<std::int16_t> b = write_song("b.wav", -1);
  const std::int64_t a_id = _song_ids[0];
  const std::int64_t b_id = _song_ids[1];
  const std::int64_t damaged = add_song(dir_.file("damaged.wav"));
  std::ofstream(dir_.file("damaged.wav"), std::ios::binary) << std::string(4096, '\x5a');

  music_player& player = music_player::instance();
  watch_skips_and_completes();
  player.set_renderer(1);

  // Play with nothing chosen: the queue's damaged song, then its next one.
  ASSERT_TRUE(play_queue::instance().add_songs({damaged, b_id}));
  player.play();
  testing::wait_until([&] { return _completes.load() == 1; }, 20, "the queued song played");
  testing::wait_until([&] { return !player.is_playing(); }, 10, "the pause after the queue");
  EXPECT_EQ(player.current_song().filename, dir_.file("b.wav"));

  // The end of a one-song list: the queue's damaged song, then its next.
  ASSERT_TRUE(play_queue::instance().add_songs({damaged, b_id}));
  ASSERT_TRUE(
      player.set_music_source(mskList,
                              std::shared_ptr<song_collection>(
                                  collections_manager::instance().songs_with_ids({a_id}).release()),
                              0));
  testing::wait_until([&] { return _completes.load() == 3; }, 20, "the list, then the queue");
  testing::wait_until([&] { return !player.is_playing(); }, 10, "the pause after the queue");
  EXPECT_EQ(player.current_song().filename, dir_.file("b.wav"));
  EXPECT_EQ(play_queue::instance().size(), 0);
  player.shutdown();
  EXPECT_EQ(skipped_files(),
            (std::vector<std::string>{dir_.file("damaged.wav"), dir_.file("damaged.wav")}));
  std::vector<std::int16_t> expected = b;
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  const std::vector<std::int16_t> played = testing::without_silent_frames(captured(), 2);
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
}

// Runs of songs whose files are gone, told once each: where a run ends (a
// song plays, the list is used up, the folder above the songs' folders is
// gone) the player reports how many it passed, with the last one, in one
// unplayable-run signal, and announces the song it ended on with one track
// change; each song still has its own unplayable signal.
class UnplayableRunTest : public MusicPlayerAlsaTest {
 protected:
  void SetUp() override {
    MusicPlayerAlsaTest::SetUp();
    device.use_file();
    music_player& player = music_player::instance();
    _each = player.connect_unplayable([this](const song_metadata& song) {
      std::lock_guard<std::mutex> lock(_mutex);
      _skipped.push_back(song.filename);
      if (_on_skip) _on_skip(static_cast<int>(_skipped.size()));
    });
    _started = player.connect_playing([this] { ++_starts; });
    _changed = player.connect_track_changed([this](track_change_type) { ++_changes; });
    _runs = player.connect_unplayable_run([this](const unplayable_run& run) {
      std::lock_guard<std::mutex> lock(_mutex);
      _reports.push_back(std::to_string(run.count) + " " + run.last.filename + " [" +
                         run.missing_folder + "]");
    });
    player.set_renderer(1);
  }
  void TearDown() override {
    music_player::instance().shutdown();
    _each.disconnect();
    _runs.disconnect();
    _started.disconnect();
    _changed.disconnect();
    MusicPlayerAlsaTest::TearDown();
  }

  // Songs "<folder>/<i>.wav" that were never written, i = 0 .. n-1.
  std::vector<std::int64_t> gone_songs(const std::string& folder, int n) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i)
      ids.push_back(add_song(dir_.file(folder + "/" + std::to_string(i) + ".wav")));
    return ids;
  }
  // A half-second song written at `name`, its folders made.
  std::int64_t sound_song(const std::string& name) {
    boost::filesystem::create_directories(boost::filesystem::path(dir_.file(name)).parent_path());
    testing::write_pcm_wav(dir_.file(name), kRate, 2, testing::numbered_stereo(kRate / 2));
    return add_song(dir_.file(name));
  }
  void play(const std::vector<std::int64_t>& ids) {
    ASSERT_TRUE(music_player::instance().set_music_source(
        mskList,
        std::shared_ptr<song_collection>(
            collections_manager::instance().songs_with_ids(ids).release()),
        0));
  }
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _reports;
  }
  int skipped() {
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<int>(_skipped.size());
  }
  // Called on the player command thread with the count of songs skipped
  // so far, as each song is skipped.
  void on_skip(std::function<void(int)> call) {
    std::lock_guard<std::mutex> lock(_mutex);
    _on_skip = std::move(call);
  }

  std::mutex _mutex;
  std::vector<std::string> _skipped;
  std::vector<std::string> _reports;
  std::function<void(int)> _on_skip;
  std::atomic<int> _starts{0};
  // Track changes announced: one for the song a run starts with, one for
  // the song it ends on, none for the songs passed on the way.
  std::atomic<int> _changes{0};
  boost::signals2::scoped_connection _each, _runs, _started, _changed;
};

TEST_F(UnplayableRunTest, ARunEndsWithOneReportOfHowManySongsItPassed) {
  // The files are gone, their folder is there: every song is tried.
  boost::filesystem::create_directories(dir_.file("Music/Album"));
  std::vector<std::int64_t> ids = gone_songs("Music/Album", 30);
  ids.push_back(sound_song("Music/Other/a.wav"));
  play(ids);
  testing::wait_until([&] { return !reports().empty(); }, 20, "the run's report");
  testing::wait_until([&] { return _starts.load() == 1; }, 10, "the song after the run");
  EXPECT_EQ(reports(), (std::vector<std::string>{"30 " + dir_.file("Music/Album/29.wav") + " []"}));
  EXPECT_EQ(skipped(), 30);
  EXPECT_EQ(_changes.load(), 2);
  // a.wav, decoded as fast as the file device takes it, ends the list at
  // once: its end is handled before the repeat mode changes, or the
  // player would wrap round to the old list's first song under it.
  testing::wait_until([&] { return !music_player::instance().is_playing(); }, 10,
                      "the end of the list");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));

  // Nothing playable under repeat all: every song once, one report, paused.
  music_player::instance().set_repeat_mode(2);
  ids.pop_back();
  play(ids);
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(music_player::instance().is_playing());
  EXPECT_EQ(skipped(), 60);
  EXPECT_EQ(_changes.load(), 4);
  EXPECT_EQ(reports(), (std::vector<std::string>{"30 " + dir_.file("Music/Album/29.wav") + " []",
                                                 "30 " + dir_.file("Music/Album/29.wav") + " []"}));
}

// A folder of song folders that is missing (the music folder renamed while
// the program runs) ends the run at its first song, naming the folder; a
// missing album folder alone does not: the songs after it play.
TEST_F(UnplayableRunTest, ARunStopsWhereTheSongsFolderIsGoneWithTheFolderAboveIt) {
  const std::vector<std::int64_t> album_gone = gone_songs("Music/Artist/Gone album", 3);
  const std::int64_t after_album = sound_song("Music/Artist/Album/a.wav");
  play({album_gone[0], album_gone[1], album_gone[2], after_album});
  testing::wait_until([&] { return _starts.load() == 1; }, 10, "the song after the album");
  EXPECT_EQ(reports(),
            (std::vector<std::string>{"3 " + dir_.file("Music/Artist/Gone album/2.wav") + " []"}));

  const std::int64_t b = sound_song("Music/Artist/Album/b.wav");
  boost::filesystem::rename(dir_.file("Music"), dir_.file("Music.away"));
  const std::vector<std::int64_t> rest = gone_songs("Music/Artist/Album", 50);
  std::vector<std::int64_t> ids{b, after_album};
  ids.insert(ids.end(), rest.begin(), rest.end());
  play(ids);
  testing::wait_until([&] { return reports().size() == 2; }, 20, "the second run's report");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(music_player::instance().is_playing());
  EXPECT_EQ(music_player::instance().current_song().filename,
            dir_.file("Music/Artist/Album/b.wav"));
  EXPECT_EQ(reports()[1],
            "1 " + dir_.file("Music/Artist/Album/b.wav") + " [" + dir_.file("Music") + "]");
  EXPECT_EQ(skipped(), 4);
}

// A run gives way to what the user does meanwhile: a pause pressed during
// the run ends it after the song being tried, and so does the shut-down
// (the window's close), instead of waiting for the whole list.
TEST_F(UnplayableRunTest, ARunGivesWayToThePauseAndToTheShutdown) {
  boost::filesystem::create_directories(dir_.file("Music/Album"));
  const std::vector<std::int64_t> ids = gone_songs("Music/Album", 200);
  on_skip([](int skipped) {
    if (skipped == 3) music_player::instance().pause();
  });
  play(ids);
  testing::wait_until([&] { return !reports().empty(); }, 20, "the run's report");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(music_player::instance().is_playing());
  EXPECT_EQ(reports(), (std::vector<std::string>{"3 " + dir_.file("Music/Album/2.wav") + " []"}));
  EXPECT_EQ(skipped(), 3);

  // The shut-down begins while the next run tries its second song (the
  // fifth skipped).
  std::atomic<bool> closing{false};
  on_skip([&closing](int skipped) {
    if (skipped != 5) return;
    closing = true;
    testing::wait_until([] { return player_commands_queue::instance().stopped(); }, 10,
                        "the shut-down's start");
  });
  play(ids);
  testing::wait_until([&] { return closing.load(); }, 20, "the fifth song");
  music_player::instance().shutdown();
  EXPECT_EQ(skipped(), 5);
  EXPECT_EQ(reports().size(), 2u);
}

// A song of fake frames between two sound songs (an MPEG header every four
// bytes, none of which decodes): it opens, then is passed as a song that
// cannot be played: its unplayable signal, a run of one, and the list
// plays on. A song chosen while such a file plays starts without waiting
// for the file's decoding: the read-ahead's read of the fake frames is
// held, a mebibyte into them, until the choice's stop is under way, and
// from there the source reads nothing more of the file. The source had
// decoded on through the stop (all of the file, seconds for these
// 384 MiB, before the read that ends input decoding to nothing after
// 16 MiB; the rest of those 16 MiB since), which the choice waited for.
TEST_F(UnplayableRunTest, ASongOfFakeFramesIsPassedAsUnplayable) {
  const std::int64_t a = sound_song("Music/a.wav");
  const std::int64_t b = sound_song("Music/b.wav");
  const std::int64_t fake = add_song(dir_.file("Music/fake.mp3"));
  const std::int64_t fake_bytes = std::int64_t{384} << 20;
  ASSERT_TRUE(testing::write_fake_frames(dir_.file("Music/fake.mp3"), fake_bytes));
  play({a, fake, b});
  testing::wait_until([&] { return _starts.load() == 3 && !music_player::instance().is_playing(); },
                      30, "the list's end");
  EXPECT_EQ(music_player::instance().current_song().filename, dir_.file("Music/b.wav"));
  EXPECT_EQ(reports(), (std::vector<std::string>{"1 " + dir_.file("Music/fake.mp3") + " []"}));
  EXPECT_EQ(skipped(), 1);

  // The player's thread opens the file; the read-ahead's thread plays it.
  std::thread::id player_thread;
  player_commands_queue::instance().post(
      new testing::call_command(10, [&] { player_thread = std::this_thread::get_id(); }));
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  std::mutex mutex;
  std::int64_t first_read = -1;  // the read-ahead's first read of the file
  std::int64_t held_at = -1;     // where its read was held
  std::int64_t last_read = -1;   // where its last read began
  std::atomic<bool> held{false};
  fileutf_input::set_read_observer([&](const fileutf_input& input) {
    if (std::this_thread::get_id() == player_thread || input.size() != fake_bytes) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      last_read = input.bytes_read();
      if (first_read < 0) first_read = last_read;
      if (held_at >= 0 || last_read < first_read + (1 << 20)) return;
      held_at = last_read;
    }
    held = true;
    // Until the stop of the choice below, or the time limit of the wait.
    testing::wait_until([&] { return input.stopping(); }, std::chrono::seconds(20));
  });
  play({fake});
  testing::wait_until([&] { return held.load(); }, 30, "a read of the fake frames held");
  play({b});
  testing::wait_until([&] { return _starts.load() == 5; }, 60, "the chosen song's start");
  fileutf_input::set_read_observer(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(held_at, last_read) << (last_read - held_at)
                                << " bytes of fake frames read after the stop began";
  EXPECT_EQ(skipped(), 1) << "the song of fake frames was left for the choice, not passed";
}

// "repeat one" on an output that takes the song faster than it plays (the
// untimed file device): each round starts the song from its first sample
// and decodes all of it again, as its first start did, and the now-playing
// notice goes out once, not once a round. The player's clock moves the
// song's length with each start, so that every round counts as heard and
// the next one starts at once. The player had sought the ended
// song back to 0: MP3 and AAC rounds then began about 150 samples late
// (the seek, not the decoder, trimmed the priming), and every round, a few
// milliseconds long, posted a notice.
class RepeatOneTest : public MusicPlayerAlsaTest,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(RepeatOneTest, EachRoundIsTheWholeSongAndOneNoticeGoesOut) {
  use_appending_file();
  const std::string fixture = std::string(AUDIOPLAYER_TEST_DATA) + "/" + GetParam();
  const std::string extension = fixture.substr(fixture.find_last_of('.'));
  // The same song twice: one plays once for reference, one under repeat.
  for (const char* name : {"once", "repeated"}) {
    boost::filesystem::copy_file(fixture, dir_.file(name + extension));
    _song_ids.push_back(add_song(dir_.file(name + extension)));
  }
  exec("UPDATE songs SET song_duration = 3000");
  auto& settings = settings_store::instance();
  settings.set_bool(settings_keys::is_lastfm_scrobbling_enabled, true, false);
  settings.set_bool(settings_keys::is_lastfm_sharing_enabled, true, false);
  music_player& player = music_player::instance();
  watch_skips_and_completes();
  std::atomic<int> starts{0};
  std::atomic<std::int64_t> clock_ms{1000000};
  player.core().set_clock([&clock_ms] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_ms.load()));
  });
  boost::signals2::scoped_connection c = player.connect_playing([&] {
    ++starts;
    clock_ms += 3000;
  });
  player.set_renderer(1);
  auto only = [](std::int64_t id) {
    return std::shared_ptr<song_collection>(
        collections_manager::instance().songs_with_ids({id}).release());
  };

  ASSERT_TRUE(player.set_music_source(mskList, only(_song_ids[0]), 0));
  testing::wait_until([&] { return _completes.load() == 1 && !player.is_playing(); }, 20,
                      "the song played once");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  const std::vector<std::int16_t> once = testing::without_silent_frames(captured(), 2);
  ASSERT_FALSE(once.empty());

  player.set_repeat_mode(1);
  ASSERT_TRUE(player.set_music_source(mskList, only(_song_ids[1]), 0));
  testing::wait_until([&] { return _completes.load() >= 4; }, 20, "three rounds");
  player.set_repeat_mode(0);  // the round under way is the last
  testing::wait_until([&] { return !player.is_playing(); }, 10, "the end of the last round");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  player.shutdown();
  const int rounds = _completes.load() - 1;
  EXPECT_GE(rounds, 4);
  EXPECT_EQ(starts.load(), 1 + rounds);
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), 2) << rounds << " rounds";

  const std::vector<std::int16_t> played = testing::without_silent_frames(captured(), 2);
  ASSERT_EQ(played.size(), once.size() * (1 + rounds));
  for (int round = 1; round <= rounds; ++round) {
    EXPECT_TRUE(std::equal(once.begin(), once.end(), played.begin() + round * once.size()))
        << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RepeatOneTest,
                         ::testing::Values("tone.mp3", "tone.m4a", "tone.ogg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                           return name;
                         });

// Songs that are no regular files: a FIFO nobody writes to, a link to it,
// a link to a device that never ends, a link to a terminal that never
// answers and a folder. Opening the FIFO the
// ordinary way waits for a writer for ever (the case's time limit shows
// it); the player opens without waiting, looks at what it opened and
// skips each of them, and the song after them plays.
TEST_F(MusicPlayerAlsaTest, SongsThatAreNoRegularFilesAreSkippedWithoutWaiting) {
  use_appending_file();
  ASSERT_EQ(0, ::mkfifo(dir_.file("fifo.wav").c_str(), 0600));
  ASSERT_EQ(0, ::symlink(dir_.file("fifo.wav").c_str(), dir_.file("fifo link.wav").c_str()));
  ASSERT_EQ(0, ::symlink("/dev/zero", dir_.file("zero link.wav").c_str()));
  // A terminal nobody types into: read, it never answers.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(0, ::grantpt(terminal));
  ASSERT_EQ(0, ::unlockpt(terminal));
  ASSERT_EQ(0, ::symlink(::ptsname(terminal), dir_.file("terminal link.wav").c_str()));
  boost::filesystem::create_directories(dir_.file("folder.wav"));
  const std::vector<std::string> odd{dir_.file("fifo.wav"), dir_.file("fifo link.wav"),
                                     dir_.file("zero link.wav"), dir_.file("terminal link.wav"),
                                     dir_.file("folder.wav")};
  for (const std::string& path : odd) _song_ids.push_back(add_song(path));
  const std::vector<std::int16_t> a = write_song("a.wav", 1);

  music_player& player = music_player::instance();
  watch_skips_and_completes();
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return _completes.load() == 1; }, 20, "the regular song played");
  player.shutdown();
  EXPECT_EQ(skipped_files(), odd);
  const std::vector<std::int16_t> played = testing::without_silent_frames(captured(), 2);
  EXPECT_EQ(played.size(), a.size());
  EXPECT_TRUE(played == a);
  ::close(terminal);
}

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

// The song that plays when the user stops or quits, past its scrobble
// point, is scrobbled: it is in the scrobble queue's archive that the next
// start sends. The check had run only when a song was left for another
// (jump, skip, back) or ended, so the song playing at quit was never sent.
class ScrobbleAtStopTest : public MusicPlayerAlsaTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(ScrobbleAtStopTest, TheSongPlayingPastItsScrobblePointIsScrobbled) {
  const std::string how = GetParam();
  // Real time: the 20-second song is still playing when the user stops.
  device.use_paced(kRate * 4);
  write_song("a.wav", 1, kRate * 20);
  exec("UPDATE songs SET song_duration = 40000, song_title = 'Forty'");
  auto& settings = settings_store::instance();
  settings.set_string(settings_keys::harmovanta_path, dir_.path().string(), false);
  settings.set_bool(settings_keys::is_lastfm_scrobbling_enabled, true, false);
  music_player& player = music_player::instance();
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return player.is_playing() && player.position() > 0; }, 20,
                      "the song playing");
  // 37 s into the 40-second song: its scrobble was due at 20 s.
  const std::int64_t started = static_cast<std::int64_t>(std::time(nullptr)) - 37;
  player_commands_queue::instance().post(
      new testing::call_command(10, [&] { player.core().set_scrobble_start(started); }));
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_TRUE(lastfm_scrobble::instance().queued().empty()) << "not scrobbled before the stop";
  if (how == std::string("stop")) {
    ASSERT_TRUE(player.halt());
    ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  }
  player.shutdown();

  const std::vector<lastfm_scrobble_type> queued = lastfm_scrobble::instance().queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].title, "Forty");
  EXPECT_EQ(queued[0].length, 40000u);
  EXPECT_EQ(queued[0].start_time, started);
  // The next start finds it in the archive, to send.
  lastfm_scrobble restarted;
  const std::vector<lastfm_scrobble_type> archived = restarted.queued();
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].title, "Forty");
  EXPECT_EQ(archived[0].start_time, started);
}

INSTANTIATE_TEST_SUITE_P(StopAndQuit, ScrobbleAtStopTest, ::testing::Values("stop", "quit"));

// "repeat one" on an output that takes samples at once (the untimed file
// device): a round that ends sooner than the song plays is no complete
// listen, and the next round waits until the song's length has passed. The
// player's clock is the test's: complete listens follow its time, not the
// number of rounds. The player had counted each round of a few
// milliseconds as a complete listen and restarted at once, hundreds of
// listens a minute.
TEST_F(MusicPlayerAlsaTest, RepeatOneOnAnUntimedOutputCountsListensByTheClock) {
  device.use_file();
  write_song("a.wav", 1);  // half a second of sound
  // The library says two seconds: a round is heard after at least one.
  exec("UPDATE songs SET song_duration = 2000");
  music_player& player = music_player::instance();
  std::atomic<std::int64_t> clock_ms{1000000};
  player.core().set_clock([&clock_ms] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_ms.load()));
  });
  watch_skips_and_completes();
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> starts;
  // The third round is the one during which the clock moves the song's
  // length; time stands still in every other.
  boost::signals2::scoped_connection c = player.connect_playing([&] {
    std::lock_guard<std::mutex> lock(mutex);
    starts.push_back(std::chrono::steady_clock::now());
    if (starts.size() == 3) clock_ms += 2000;
  });
  auto started = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return starts.size();
  };
  player.set_renderer(1);
  player.set_repeat_mode(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return started() >= 5; }, 30, "five rounds");
  player.shutdown();

  // One round was heard by the clock: one complete listen, as many as the
  // time that passed allows.
  EXPECT_EQ(_completes.load(), 1);
  EXPECT_LE(_completes.load(), (clock_ms.load() - 1000000) / 2000);
  // The rounds not heard waited for the song's length before the next.
  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t round : {1u, 2u, 4u}) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(starts[round] - starts[round - 1]);
    EXPECT_GE(gap.count(), 2000) << "before round " << round + 1;
  }
}

// An output device that dies in the middle of a song (here a pipe whose
// reader goes after half a second of sound, as a USB headset unplugged or
// a sound server that crashed): the player pauses on the song and says so
// once; Play on a working device opens the output anew and the song goes
// on from where it stopped. The player had shown the song as playing, with
// no word, and nothing played again until a restart.
TEST_F(MusicPlayerAlsaTest, AnOutputThatDiesPausesOnceAndPlayGoesOnOnANewOne) {
  device.use_dying(kRate * 4 / 2);
  const std::vector<std::int16_t> song = write_song("a.wav", 1, kRate * 4);
  music_player& player = music_player::instance();
  watch_skips_and_completes();
  std::atomic<int> lost{0};
  std::atomic<int> no_output{0};
  std::atomic<int> paused{0};
  std::atomic<int> playing{0};
  boost::signals2::scoped_connection l = player.connect_output_lost([&] { ++lost; });
  boost::signals2::scoped_connection n = player.connect_no_output([&] { ++no_output; });
  boost::signals2::scoped_connection p = player.connect_paused([&] { ++paused; });
  boost::signals2::scoped_connection s = player.connect_playing([&] { ++playing; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return lost.load() == 1 && !player.is_playing(); }, 20,
                      "the loss of the output");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_EQ(lost.load(), 1);
  EXPECT_EQ(no_output.load(), 0);
  EXPECT_GE(paused.load(), 1);
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(playing.load(), 1);
  EXPECT_EQ(_completes.load(), 0);
  const std::int64_t stopped_at = player.position();
  EXPECT_GT(stopped_at, 0);
  EXPECT_LT(stopped_at, 4000);

  // A working device now; Play opens a new output and the song goes on.
  device.use_file();
  player.play();
  testing::wait_until([&] { return _completes.load() == 1 && !player.is_playing(); }, 20,
                      "the rest of the song");
  player.shutdown();
  EXPECT_EQ(lost.load(), 1);
  EXPECT_EQ(playing.load(), 2);
  const std::vector<std::int16_t> played = testing::without_silent_frames(device.captured(), 2);
  ASSERT_FALSE(played.empty());
  ASSERT_LT(played.size(), song.size()) << "the song went on, it did not start again";
  EXPECT_TRUE(std::equal(played.begin(), played.end(), song.end() - played.size()))
      << "the rest of the song, from where it stopped";
}

// A seek made while the player is paused on a song whose output died is
// where the next Play goes on, whether it moves ahead of where the song
// stopped, back before it or to its start: the seek had been undone, and
// Play went on from where the output died.
class SeekAfterTheOutputDiedTest : public MusicPlayerAlsaTest,
                                   public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(SeekAfterTheOutputDiedTest, PlayGoesOnFromTheSeek) {
  const std::int64_t target_ms = GetParam();
  device.use_dying(kRate * 4 / 2);
  const std::vector<std::int16_t> song = write_song("a.wav", 1, kRate * 4);
  music_player& player = music_player::instance();
  watch_skips_and_completes();
  std::atomic<int> lost{0};
  boost::signals2::scoped_connection l = player.connect_output_lost([&] { ++lost; });
  player.set_renderer(1);
  ASSERT_TRUE(player.set_music_source(mskList, collection(), 0));
  testing::wait_until([&] { return lost.load() == 1 && !player.is_playing(); }, 20,
                      "the loss of the output");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  const std::int64_t stopped_at = player.position();
  ASSERT_GT(stopped_at, 0);
  ASSERT_NE(stopped_at, target_ms);

  player.seek(target_ms);
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_EQ(player.position(), target_ms) << "the paused player shows where it was sought";
  device.use_file();
  player.play();
  testing::wait_until([&] { return _completes.load() == 1 && !player.is_playing(); }, 20,
                      "the rest of the song");
  player.shutdown();
  const std::vector<std::int16_t> played = testing::without_silent_frames(device.captured(), 2);
  const std::size_t from = static_cast<std::size_t>(target_ms * kRate / 1000) * 2;
  ASSERT_EQ(played.size(), song.size() - from)
      << "went on from " << played.size() / 2 << " frames before the end, not "
      << (song.size() - from) / 2;
  EXPECT_TRUE(std::equal(played.begin(), played.end(), song.begin() + from))
      << "the song from the seek's target";
}

INSTANTIATE_TEST_SUITE_P(Targets, SeekAfterTheOutputDiedTest, ::testing::Values(3000, 100, 0),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           return "To" + std::to_string(info.param) + "ms";
                         });

// A seek made while the player is paused on a song it has not opened yet
// (after Next or Previous while paused, or after its output died and then
// Next) is where that song plays from at Play. Songs of tone steps, so
// that the sound tells where: the first song is paused a second in (or its
// output dies), the player moves to the other song, which is sought to its
// middle (1:30) while paused, and Play plays it from there to its end on
// the file device. The seek had moved the old song's stopped graph, and
// Play started the new song from 0:00.
enum class paused_move { next, previous, next_after_the_output_died };

class SeekBeforeANewSongIsOpenedTest : public MusicPlayerAlsaTest,
                                       public ::testing::WithParamInterface<paused_move> {};

TEST_P(SeekBeforeANewSongIsOpenedTest, PlayPlaysTheNewSongFromTheTarget) {
  const paused_move move = GetParam();
  const std::string song = testing::tone_step_song(testing::tone_step_formats()[2]);
  ASSERT_FALSE(song.empty());
  for (const char* name : {"a.flac", "b.flac"}) {
    boost::filesystem::copy_file(song, dir_.file(name));
    _song_ids.push_back(add_song(dir_.file(name)));
  }
  exec("UPDATE songs SET song_duration = 180000");
  auto& settings = settings_store::instance();
  settings.set_bool(settings_keys::is_lastfm_scrobbling_enabled, true, false);
  settings.set_bool(settings_keys::is_lastfm_sharing_enabled, true, false);
  music_player& player = music_player::instance();
  watch_skips_and_completes();
  std::atomic<int> lost{0};
  std::atomic<int> starts{0};
  boost::signals2::scoped_connection l = player.connect_output_lost([&] { ++lost; });
  boost::signals2::scoped_connection p = player.connect_playing([&] { ++starts; });
  player.set_renderer(1);

  // Previous steps back from the second song, Next forward from the first.
  const std::string first = dir_.file(move == paused_move::previous ? "b.flac" : "a.flac");
  const std::string chosen = dir_.file(move == paused_move::previous ? "a.flac" : "b.flac");
  if (move == paused_move::next_after_the_output_died) {
    device.use_dying(kRate * 4 / 2);
  } else {
    device.use_paced(kRate * 4 * 20);
  }
  ASSERT_TRUE(
      player.set_music_source(mskList, collection(), move == paused_move::previous ? 1 : 0));
  if (move == paused_move::next_after_the_output_died) {
    testing::wait_until([&] { return lost.load() == 1 && !player.is_playing(); }, 20,
                        "the loss of the output");
  } else {
    testing::wait_until([&] { return player.position() > 1000; }, 20, "a second played");
    player.pause();
  }
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_EQ(player.current_song().filename, first);

  if (move == paused_move::previous) {
    ASSERT_TRUE(player.skip_back());
  } else {
    ASSERT_TRUE(player.skip_forward());
  }
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_EQ(player.current_song().filename, chosen);
  EXPECT_EQ(player.position(), 0);
  player.seek(90000);
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(player.position(), 90000) << "the paused player shows where it was sought";

  // The chosen song opens on the file device, which takes it at once.
  // After Previous the list's last song plays after it (into a capture
  // file of its own). What the first song played goes.
  std::remove(device.capture_path().c_str());
  use_appending_file();
  const int expected_starts = starts.load() + (move == paused_move::previous ? 2 : 1);
  player.play();
  testing::wait_until([&] { return starts.load() == expected_starts && !player.is_playing(); }, 30,
                      "the end of the list");
  player.shutdown();
  const std::vector<std::int16_t> played = testing::without_leading_silence(captured(), 2);
  EXPECT_EQ(testing::tone_step_of(90300), testing::tone_step_at(played, kRate, 2, kRate * 3 / 10))
      << "the chosen song began where it was sought";
  // Played from there to its end (and, after Previous, the song after it
  // from its start).
  EXPECT_EQ(testing::tone_step_of(179500),
            testing::tone_step_at(played, kRate, 2, kRate * 895 / 10 - kRate / 10))
      << "the chosen song played on to its end";
  if (move != paused_move::previous) {
    EXPECT_NEAR(90.0, static_cast<double>(played.size()) / 2 / kRate, 1.0);
  }
  // The chosen song started (where it was sought): its now-playing notice
  // went out, after the first song's.
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), move == paused_move::previous ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(Moves, SeekBeforeANewSongIsOpenedTest,
                         ::testing::Values(paused_move::next, paused_move::previous,
                                           paused_move::next_after_the_output_died),
                         [](const ::testing::TestParamInfo<paused_move>& info) {
                           switch (info.param) {
                             case paused_move::next:
                               return "Next";
                             case paused_move::previous:
                               return "Previous";
                             default:
                               return "NextAfterTheOutputDied";
                           }
                         });

}  // namespace
}  // namespace core2
