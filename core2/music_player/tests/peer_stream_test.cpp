// Peer streams through the real renderer: the stream's URL is served by the
// stand-in web service on 127.0.0.1 and the PCM goes to ALSA's file device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "music_player/music_player_impl.h"
#include "music_player/tests/player_fixture.h"
#include "utils/testing/wait_until.h"
#include "web_service.h"

namespace core2 {
namespace {

// Frames per second of the test songs. A frame is two 16-bit samples, so one second is 88200
// samples or 176400 bytes.
constexpr int kRate = 44100;

// Holds one song twice: as the samples the device must receive and as the WAV bytes the web
// service sends. The library knows it as a song of device-2, so choosing it needs a peer stream.
class PeerStreamTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    device_.use_file();
    const std::string wav = dir_.file("song.wav");
    samples_ = testing::numbered_stereo(kRate);
    testing::write_pcm_wav(wav, kRate, 2, samples_);
    std::ifstream in(wav, std::ios::binary);
    wav_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    stand_in::web_service_options options;
    options.test_hooks = true;
    // The service must be running before play_stream() asks it for the stream's URL.
    server_ = std::make_unique<stand_in::web_service>(options);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    remote_ = add_song("song.wav", "device-2");
  }
  void TearDown() override {
    // A test that fails before play_stream() leaves player_ null. The player shuts down while the
    // service still answers, so a renderer reading a stream is not cut off by the service going
    // first.
    if (player_) player_->shutdown();
    server_->stop();
  }

  // Serves the song at /stream; a stalled transfer sends the first
  // `stall_after` bytes and then nothing more.
  void serve(bool stall, const std::string& wav) {
    stand_in::scripted_reply reply;
    reply.path = "/stream";
    reply.content_type = std::string("audio/wav");
    reply.body = wav;
    reply.omit_length = stall;
    reply.stall = stall;
    reply.times = 0;
    ASSERT_TRUE(server_->script(reply));
  }
  // Posts `f` and then waits for the drain command behind it. On return `f` has finished and what
  // it wrote may be read here, unless the drain gave up after its 10 seconds and failed the test.
  void on_player(std::function<void()> f) {
    player_commands_queue::instance().post(new testing::call_command(10, std::move(f)));
    ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  }
  // Chooses the remote song on the real renderer and plays its stream as
  // the synchronisation manager would announce it.
  void play_stream(const std::string& rid) {
    player_ = &music_player::instance();
    on_player([this] { player_->core().set_renderer(1); });
    ASSERT_TRUE(player_->set_music_source(
        mskList,
        std::shared_ptr<song_collection>(
            collections_manager::instance().songs_with_ids({remote_}).release()),
        0));
    // The song choice must have run before the stream is announced, because a stream that is not
    // for the current song is turned away.
    ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
    stream_data data;
    data.url = server_->url("/stream?id=" + rid);
    data.resource_id = rid;
    data.song_id = remote_;
    // The last argument is the number of the request the stream answers. Each test chooses one
    // song, so its request is number 1; another number would make this the stream of an older
    // request. The callback stores the stream and play_stream() then has it opened.
    player_->core().stream_callback(1, data, 1);
    player_->play_stream(data, 1);
  }

  testing::alsa_test_device device_;
  std::vector<std::int16_t> samples_;
  std::string wav_;
  std::unique_ptr<stand_in::web_service> server_;
  std::int64_t remote_ = 0;
  music_player* player_ = nullptr;
};

TEST_F(PeerStreamTest, AReadyStreamPlaysAndTheEqualizerOutlivesIt) {
  serve(false, wav_);
  std::atomic<int> started{0};
  // Connected before the song is chosen, so the start cannot be missed. Being declared after
  // `started`, the connection ends before the counter goes away.
  boost::signals2::scoped_connection c =
      music_player::instance().connect_playing([&started] { ++started; });
  play_stream("r1");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  // (The untimed device may have played it to its end already.)
  EXPECT_EQ(started.load(), 1);
  std::vector<std::int16_t> played;
  testing::wait_until(
      [&] {
        // Silent frames are dropped so that silence written around the song does not shift the
        // comparison with samples_.
        played = testing::without_silent_frames(device_.captured(), 2);
        return played.size() >= samples_.size();
      },
      std::chrono::seconds(20));
  ASSERT_GE(played.size(), samples_.size());
  // Compares the first samples_.size() samples only; further sound after the song would not fail
  // here.
  EXPECT_TRUE(std::equal(samples_.begin(), samples_.end(), played.begin()));
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/stream");
  EXPECT_EQ(requests[0].query, "id=r1");

  // The user's equaliser, then the stream ends: the fresh renderer keeps it.
  player_equalizer& eq = player_->equalizer();
  ASSERT_TRUE(eq.has_equalizer());
  std::map<float, float> gains;
  eq.band_gains(gains);
  ASSERT_FALSE(gains.empty());
  eq.set_band_gain(gains.begin()->first, 6.0f);
  eq.set_enabled(true);
  eq.set_preamp(-3.0f);
  // Read back after the change, so the later comparison uses the gains the equaliser reports and
  // not the 6.0 it was given.
  eq.band_gains(gains);
  // Unlike stop_current_stream(), which leaves the stream stored until the player moves on, this
  // also clears it, as the empty resource id shows.
  on_player([this] { player_->core().stop_now_streaming(); });
  EXPECT_TRUE(player_->core().current_stream().resource_id.empty());
  EXPECT_TRUE(eq.is_enabled());
  std::map<float, float> after;
  eq.band_gains(after);
  EXPECT_EQ(after, gains);
  EXPECT_EQ(eq.preamp(), -3.0f);
}

TEST_F(PeerStreamTest, AStalledStreamStopsWithinASecond) {
  // Twelve seconds of which eight come: the renderer opens and plays, then
  // waits for the rest.
  const std::string long_wav = dir_.file("long.wav");
  const std::vector<std::int16_t> long_samples = testing::numbered_stereo(kRate * 12);
  testing::write_pcm_wav(long_wav, kRate, 2, long_samples);
  std::ifstream in(long_wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the 44-byte header and eight seconds of sound: 44 + 44100 * 4 * 8 = 1411244 bytes. The
  // header still announces twelve seconds, so the renderer has reason to wait for more.
  serve(true, bytes.substr(0, 44 + kRate * 4 * 8));
  play_stream("r2");
  ASSERT_TRUE(testing::drain(player_commands_queue::instance()));
  EXPECT_TRUE(player_->is_playing());
  // Waits for seven of the eight seconds sent, 617400 samples, without insisting on the last one.
  testing::wait_until(
      [&] { return testing::without_silent_frames(device_.captured(), 2).size() >= kRate * 2 * 7; },
      std::chrono::seconds(10));
  std::chrono::steady_clock::duration took{};
  // The clock runs inside the command, so time spent waiting in the queue is not counted.
  on_player([&] {
    const auto start = std::chrono::steady_clock::now();
    player_->core().stop_now_streaming();
    took = std::chrono::steady_clock::now() - start;
  });
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(player_->core().current_stream().resource_id.empty());
}

}  // namespace
}  // namespace core2
