#include "audio_renderer/ffmpeg_renderer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/audio_render_filter.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/testing/tone_steps.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using testing::alsa_test_device;

constexpr int kRate = 44100;

class FfmpegRendererTest : public ::testing::Test {
 protected:
  // A stereo WAV of numbered frames.
  std::string song(const std::string& name, double seconds) {
    const std::string path = dir.file(name);
    samples = testing::numbered_stereo(static_cast<std::size_t>(kRate * seconds));
    testing::write_pcm_wav(path, kRate, 2, samples);
    return path;
  }
  void wait_for_end(int seconds = 20) {
    testing::wait_until([&] { return ends.load() >= 1; }, seconds, "the end of the song");
  }
  // What the device played, once it is closed (a paced device is still
  // draining until then), without the device's own silence.
  std::vector<std::int16_t> played() {
    renderer_owner.reset();
    return testing::without_silent_frames(device.captured(), 2);
  }

  alsa_test_device device;
  core2::testing::temp_dir dir;
  std::vector<std::int16_t> samples;
  std::atomic<int> ends{0};
  std::unique_ptr<ffmpeg_renderer> renderer_owner =
      std::make_unique<ffmpeg_renderer>([this] { ends.fetch_add(1); });
  ffmpeg_renderer& renderer = *renderer_owner;
};

TEST_F(FfmpegRendererTest, PlaysAWavExactlyAndEndsOnce) {
  device.use_file();
  ASSERT_TRUE(renderer.open(song("a.wav", 3), false));
  EXPECT_EQ(dir.file("a.wav"), renderer.path());
  renderer.set_volume(1.0);
  renderer.play();
  wait_for_end();
  EXPECT_GE(renderer.position(), 2990);
  renderer_owner.reset();
  EXPECT_EQ(1, ends.load());
  const std::vector<std::int16_t> captured = testing::without_leading_silence(device.captured(), 2);
  ASSERT_GE(captured.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), captured.begin()));
  EXPECT_TRUE(std::all_of(captured.begin() + samples.size(), captured.end(),
                          [](std::int16_t s) { return s == 0; }));
}

// Paced at twice real time: a pause and a resume play on without a gap or a
// repeat (the device's own silence at the restart aside).
TEST_F(FfmpegRendererTest, PauseAndResumeContinueWithoutGapOrRepeat) {
  device.use_paced(kRate * 4 * 2);
  ASSERT_TRUE(renderer.open(song("a.wav", 2), false));
  renderer.set_volume(1.0);
  renderer.play();
  testing::wait_until([&] { return renderer.position() >= 1000; }, 10, "1 s played");
  renderer.pause();
  // Once pause returns, the device stream has stopped (PortAudio returns
  // from the stop after the last callback): nothing renders or moves the
  // position until play starts the stream again.
  auto* output = dynamic_cast<AudioRenderFilter*>(renderer.graph()->find_filter(kFilterRender));
  ASSERT_NE(nullptr, output);
  EXPECT_FALSE(output->is_active());
  const std::uint64_t paused_frames = output->frames_played();
  EXPECT_EQ(static_cast<std::int64_t>(paused_frames * 1000 / kRate), renderer.position());
  renderer.play();
  EXPECT_TRUE(output->is_active());
  wait_for_end();
  EXPECT_EQ(samples, played());
  EXPECT_EQ(1, ends.load());
}

// A seek while playing continues from the target: what was played before
// it, then the song from 2000 ms on.
TEST_F(FfmpegRendererTest, SeekContinuesFromTheTarget) {
  device.use_paced(kRate * 4 * 2);
  ASSERT_TRUE(renderer.open(song("a.wav", 3), false));
  renderer.set_volume(1.0);
  renderer.play();
  testing::wait_until([&] { return renderer.position() >= 300; }, 10, "300 ms played");
  renderer.seek(2000);
  EXPECT_GE(renderer.position(), 2000);
  wait_for_end();
  const std::vector<std::int16_t> out = played();
  const auto split = std::mismatch(out.begin(), out.end(), samples.begin());
  const std::size_t before = static_cast<std::size_t>(split.first - out.begin());
  EXPECT_GT(before, 0u);
  EXPECT_LT(before, samples.size() / 3 * 2);
  const std::vector<std::int16_t> tail(samples.begin() + 2 * 2 * kRate, samples.end());
  EXPECT_EQ(tail, std::vector<std::int16_t>(split.first, out.end()));
}

TEST_F(FfmpegRendererTest, StopThenPlayStartsFromTheBeginning) {
  device.use_file();
  ASSERT_TRUE(renderer.open(song("a.wav", 0.5), false));
  renderer.set_volume(1.0);
  renderer.play();
  wait_for_end();
  renderer.stop();
  EXPECT_EQ(0, renderer.position());
  ends.store(0);
  renderer.play();
  wait_for_end();
  renderer.pause();
  EXPECT_GE(renderer.position(), 490);
}

// A song paused, sought and played again goes on where the seek put it, in
// every format a user plays, and so does a song stopped and played again
// (from its start). Three minutes of tone steps played a hundred times
// faster than real time: the pause comes at 5 s, the song is sought to
// 150 s and back to 1 s and played; paused past 10 s, stopped and played
// from its start; paused past 4 s, sought to 150 s and played to its end.
// The sound tells where each stretch began, and the frames played after
// the last Play are the 30 s the song has left. The source had read
// nothing while paused: MP3 and Opus seeks were lost (the old place played
// on), Ogg Vorbis landed 2 s off and FLAC ended at once.
class SeekWhilePausedTest : public FfmpegRendererTest,
                            public ::testing::WithParamInterface<testing::tone_step_format> {
 protected:
  AudioRenderFilter* output() {
    return dynamic_cast<AudioRenderFilter*>(renderer.graph()->find_filter(kFilterRender));
  }
  // Plays until the position passes `ms` or the song ends; then pauses
  // and answers the frames played since the last seek.
  std::uint64_t play_past(std::int64_t ms) {
    renderer.play();
    EXPECT_TRUE(testing::wait_until([&] { return renderer.position() > ms || ends.load() > 0; }))
        << "played past " << ms << " ms";
    renderer.pause();
    EXPECT_EQ(0, ends.load()) << "the song ended before " << ms << " ms";
    return output()->frames_played();
  }
};

TEST_P(SeekWhilePausedTest, PlayGoesOnWhereTheSeekPutTheSong) {
  const testing::tone_step_format& format = GetParam();
  const std::string song = testing::tone_step_song(format);
  ASSERT_FALSE(song.empty()) << "the ffmpeg program made no " << format.name << " song";
  device.use_paced(format.rate * 4 * 100);
  ASSERT_TRUE(renderer.open(song, false));
  renderer.set_volume(1.0);
  const int rate = output()->rate();
  ASSERT_EQ(format.rate, rate);

  std::vector<std::uint64_t> stretches;  // frames played from each start
  stretches.push_back(play_past(5000));
  renderer.seek(150000);
  renderer.seek(1000);
  EXPECT_EQ(1000, renderer.position());
  stretches.push_back(play_past(10000));
  renderer.stop();
  EXPECT_EQ(0, renderer.position());
  stretches.push_back(play_past(4000));
  renderer.seek(150000);
  renderer.play();
  wait_for_end(60);
  stretches.push_back(output()->frames_played());
  const std::int64_t end_position = renderer.position();
  const std::vector<std::int16_t> out = played();

  // The song has 30 s left after 150 s, give or take a codec's frame.
  EXPECT_NEAR(30.0, static_cast<double>(stretches.back()) / rate, 2.0);
  EXPECT_NEAR(180000, end_position, 2000);
  // The device played what the chain delivered, but for the silent frames
  // that go with the silence a pause plays: those that a decoder gives
  // after a seek (an MP3 decoder's first frames without their bit
  // reservoir, as FFmpeg's own accurate seek gives them).
  std::uint64_t total = 0;
  for (std::uint64_t frames : stretches) total += frames;
  ASSERT_LE(out.size(), total * 2);
  ASSERT_GE(out.size(), (total - rate) * 2);
  // Where each stretch began: the first step heard from 0.3 s in (up to a
  // second later in the song, by the silent frames dropped before the
  // probe), and where the last one ended.
  const std::int64_t starts_ms[] = {0, 1000, 0, 150000};
  std::size_t at = 0;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    int heard = -1;
    for (int tenth = 3; tenth < 10 && heard < 0; ++tenth)
      heard = testing::tone_step_at(out, rate, 2, at + static_cast<std::size_t>(rate * tenth / 10));
    EXPECT_TRUE(heard == testing::tone_step_of(starts_ms[i] + 300) ||
                heard == testing::tone_step_of(starts_ms[i] + 1300))
        << "stretch " << i << ", meant to start at " << starts_ms[i] << " ms, began at step "
        << heard;
    at += static_cast<std::size_t>(stretches[i]);
  }
  EXPECT_EQ(testing::tone_step_of(179500),
            testing::tone_step_at(out, rate, 2, out.size() / 2 - rate / 2))
      << "the last stretch ends with the song";
}

INSTANTIATE_TEST_SUITE_P(Formats, SeekWhilePausedTest,
                         ::testing::ValuesIn(testing::tone_step_formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh graph plays at half volume until the player sets its own. A
// volume set while the song plays changes the gain between two device
// buffers: before it every sample is exactly x * 128 / 256 rounded (the
// numbered frames then read 1, 1, 2, 2, ... on the left and 0 on the
// right), after it the song is bit-exact, and no byte is lost, repeated or
// shifted across the change.
TEST_F(FfmpegRendererTest, AVolumeSetWhilePlayingChangesTheGainBetweenBuffers) {
  device.use_paced(kRate * 4 * 4);
  ASSERT_TRUE(renderer.open(song("a.wav", 2), false));
  renderer.play();
  testing::wait_until([&] { return renderer.position() >= 100; }, 10, "100 ms played");
  renderer.set_volume(1.0);
  wait_for_end();
  const std::vector<std::int16_t> out = played();
  ASSERT_EQ(samples.size(), out.size());
  auto half = [](std::int16_t x) { return static_cast<std::int16_t>((x * 128 + 128) >> 8); };
  std::size_t frame = 0;
  while (frame * 2 < out.size() && out[2 * frame] == half(samples[2 * frame]) &&
         out[2 * frame + 1] == half(samples[2 * frame + 1])) {
    ++frame;
  }
  EXPECT_GE(frame, static_cast<std::size_t>(kRate / 10));
  EXPECT_LT(frame * 2, out.size());
  const auto rest = std::mismatch(out.begin() + 2 * frame, out.end(), samples.begin() + 2 * frame);
  EXPECT_TRUE(rest.first == out.end())
      << "sample " << (rest.first - out.begin()) << " after the change at frame " << frame;
}

// The second song reuses the graph; position, volume and effect settings
// carry over as the player expects.
TEST_F(FfmpegRendererTest, ASecondOpenKeepsVolumeAndSettings) {
  device.use_file();
  ASSERT_TRUE(renderer.open(song("a.wav", 0.3), false));
  MediaGraph* const graph = renderer.graph();
  EXPECT_DOUBLE_EQ(0.5, graph->volume());
  renderer.set_volume(0.8);
  renderer.select_preset(3);
  renderer.set_equalizer_enabled(true);
  renderer.seek(100);
  ASSERT_TRUE(renderer.open(song("b.wav", 0.3), false));
  EXPECT_EQ(graph, renderer.graph());
  EXPECT_EQ(0, renderer.position());
  EXPECT_DOUBLE_EQ(0.8, graph->volume());
  effect_settings applied;
  ASSERT_TRUE(graph->effect_settings(applied));
  EXPECT_EQ("Classical", applied.name);
  EXPECT_TRUE(applied.equalizer_enabled);
}

// The preamp is a setting like the others: stored under the settings lock
// and handed to the open graph.
TEST_F(FfmpegRendererTest, APreampSetWhileOpenReachesTheGraph) {
  device.use_file();
  ASSERT_TRUE(renderer.open(song("a.wav", 0.3), false));
  renderer.set_preamp(-3);
  EXPECT_EQ(-3, renderer.preamp());
  effect_settings applied;
  ASSERT_TRUE(renderer.graph()->effect_settings(applied));
  EXPECT_EQ(-3, applied.preamp);
}

TEST_F(FfmpegRendererTest, AFailedOpenLeavesNothingOpen) {
  device.use_file();
  ASSERT_TRUE(renderer.open(song("a.wav", 0.2), false));
  EXPECT_FALSE(renderer.open(dir.file("missing.mp3"), false));
  EXPECT_EQ("", renderer.path());
  EXPECT_EQ(nullptr, renderer.graph());
  renderer.play();
  renderer.pause();
  renderer.seek(1234);
  EXPECT_EQ(1234, renderer.position());
  std::vector<std::uint8_t> kept{1, 2, 3};
  renderer.get_samples(kept);
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), kept);
}

// PortAudio through a seam that counts its initialisations and
// terminations and whose streams can be refused on demand.
struct counting_portaudio {
  static std::atomic<int> initialised;
  static std::atomic<int> terminated;
  static std::atomic<bool> refuse;
  counting_portaudio() {
    initialised.store(0);
    terminated.store(0);
    refuse.store(false);
    _calls = real_portaudio_calls();
    _calls.initialize = [] {
      ++initialised;
      return Pa_Initialize();
    };
    _calls.terminate = [] {
      ++terminated;
      return Pa_Terminate();
    };
    _calls.open_stream = [](PaStream** stream, const PaStreamParameters* in,
                            const PaStreamParameters* out, double rate, unsigned long frames,
                            PaStreamFlags flags, PaStreamCallback* callback, void* user) {
      if (refuse.load()) return PaError(paInvalidSampleRate);
      return Pa_OpenStream(stream, in, out, rate, frames, flags, callback, user);
    };
    set_portaudio_calls(&_calls);
  }
  ~counting_portaudio() { set_portaudio_calls(nullptr); }
  portaudio_calls _calls;
};
std::atomic<int> counting_portaudio::initialised{0};
std::atomic<int> counting_portaudio::terminated{0};
std::atomic<bool> counting_portaudio::refuse{false};

// Songs played one after the other initialise PortAudio once, and the
// renderer's end terminates it: a change of song had terminated and
// initialised it again (a probe of the audio hosts each time).
TEST_F(FfmpegRendererTest, PortAudioStaysInitialisedAcrossSongsUntilTheRendererEnds) {
  device.use_file();
  counting_portaudio pa;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    ends.store(0);
    ASSERT_TRUE(renderer.open(song(name, 0.2), false)) << name;
    renderer.play();
    wait_for_end();
  }
  EXPECT_EQ(1, pa.initialised.load());
  EXPECT_EQ(0, pa.terminated.load());
  renderer_owner.reset();
  EXPECT_EQ(1, pa.terminated.load());
}

// After an output that failed to open, or one that died under a song, the
// next open initialises PortAudio anew (a device plugged in again is found
// only by a new probe), and plays.
TEST_F(FfmpegRendererTest, AnOpenAfterAFailedOrDeadOutputInitialisesPortAudioAnew) {
  counting_portaudio pa;
  // Refused.
  device.use_file();
  pa.refuse.store(true);
  EXPECT_FALSE(renderer.open(song("a.wav", 0.2), false));
  EXPECT_TRUE(renderer.output_failed());
  pa.refuse.store(false);
  ASSERT_TRUE(renderer.open(song("a.wav", 0.2), false));
  EXPECT_EQ(2, pa.initialised.load());
  EXPECT_EQ(1, pa.terminated.load());
  // Died: a pipe whose reader goes after a tenth of a second of sound.
  std::atomic<int> lost{0};
  boost::signals2::scoped_connection c = renderer.output_lost.connect([&] { ++lost; });
  device.use_dying(kRate * 4 / 10);
  ASSERT_TRUE(renderer.open(song("b.wav", 2), false));
  EXPECT_EQ(2, pa.initialised.load()) << "a change of song keeps the initialisation";
  renderer.play();
  testing::wait_until([&] { return lost.load() == 1; }, 20, "the loss of the output");
  device.use_file();
  ends.store(0);
  ASSERT_TRUE(renderer.open(song("c.wav", 0.2), false));
  EXPECT_EQ(3, pa.initialised.load());
  EXPECT_EQ(2, pa.terminated.load());
  renderer.play();
  wait_for_end();
  EXPECT_FALSE(played().empty());
}

// An HTTP server on 127.0.0.1 that takes one connection and answers it
// only when the test says so: a network stream whose open stalls.
class held_http_server {
 public:
  held_http_server() {
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(_listener, 4) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no listening socket";
    _port = ntohs(address.sin_port);
  }
  ~held_http_server() {
    if (_connection >= 0) ::close(_connection);
    ::close(_listener);
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/" + name;
  }
  // True once a client has connected.
  bool accepted() {
    if (_connection < 0) _connection = ::accept(_listener, nullptr, nullptr);
    return _connection >= 0;
  }
  // Reads the request and answers it with `body`, then hangs up.
  void answer(const std::string& body) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd ready{_connection, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) break;
      const ssize_t got = ::read(_connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t put = ::write(_connection, reply.data() + sent, reply.size() - sent);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    ::close(_connection);
    _connection = -1;
  }

 private:
  int _listener = -1;
  int _connection = -1;
  int _port = 0;
};

// The equaliser (the GUI thread) never waits for an open: while a stream's
// open stalls, holding the graph, every change returns at once, and the
// graph the open builds gets the newest settings.
TEST_F(FfmpegRendererTest, EqualiserChangesDuringAStalledOpenNeitherWaitNorGetLost) {
  device.use_file();
  std::ifstream file(song("a.wav", 0.3), std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::map<float, float> gains;
  renderer.band_gains(gains);
  ASSERT_FALSE(gains.empty());
  const float band = gains.begin()->first;

  held_http_server server;
  std::atomic<bool> opened{false};
  std::atomic<bool> open_returned{false};
  std::thread opener([&] {
    opened = renderer.open(server.url("a.wav"), false);
    open_returned = true;
  });
  ASSERT_TRUE(testing::wait_until([&] { return server.accepted(); }));
  // The open waits for the answer, which comes only after these changes:
  // a change that waited for the open would hang until the stream's
  // time-out, and the open would have returned by then.
  for (int i = 0; i < 50; ++i) renderer.set_band_gain(band, static_cast<float>(i % 12 - 6));
  renderer.select_preset(3);
  renderer.set_equalizer_enabled(true);
  renderer.set_band_gain(band, 4.5f);
  EXPECT_FALSE(open_returned.load());

  server.answer(wav);
  opener.join();
  ASSERT_TRUE(opened.load());
  effect_settings applied;
  ASSERT_TRUE(renderer.graph()->effect_settings(applied));
  EXPECT_EQ("Classical", applied.name);
  EXPECT_TRUE(applied.equalizer_enabled);
  ASSERT_FALSE(applied.bands.empty());
  EXPECT_EQ(band, applied.bands.front().first);
  EXPECT_EQ(4.5f, applied.bands.front().second);
}

TEST_F(FfmpegRendererTest, PresetsResetLevelsButKeepTheSwitches) {
  EXPECT_FALSE(renderer.is_equalizer_enabled());
  std::vector<std::string> names;
  renderer.preset_names(names);
  ASSERT_EQ(22u, names.size());
  EXPECT_EQ("Acoustic", renderer.settings().name);
  renderer.set_bass_boost(true);
  renderer.set_bass_level(6);
  renderer.select_preset(3);
  EXPECT_EQ("Classical", renderer.settings().name);
  EXPECT_TRUE(renderer.settings().bass_boost_enabled);
  EXPECT_EQ(0, renderer.bass_level());
  EXPECT_EQ(0, renderer.preamp());
  renderer.select_preset(99);  // no such preset: nothing changes
  EXPECT_EQ("Classical", renderer.settings().name);

  std::map<float, float> before, after;
  renderer.band_gains(before);
  renderer.set_band_gain(1000.5f, 3);
  renderer.band_gains(after);
  EXPECT_EQ(before, after);
  renderer.set_band_gain(1000, 3);
  EXPECT_EQ(1000, renderer.settings().bands[5].first);
  EXPECT_EQ(3, renderer.settings().bands[5].second);
}

}  // namespace
}  // namespace core2
