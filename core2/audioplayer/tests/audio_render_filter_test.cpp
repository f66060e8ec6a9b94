#include "audioplayer/audio_render_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audioplayer/buffering_filter.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/testing/counting_sink.h"
#include "audioplayer/testing/device_seam.h"
#include "audioplayer/tests/gated_source.h"
#include "audioplayer/tests/test_threads.h"

namespace core2 {
namespace {

using testing::alsa_test_device;
using testing::counting_samples;
using testing::counting_sink;
using testing::gated_source;
using testing::seam_device;

// A device behind the seam that holds the last few buffers the callback
// filled before it plays them, as a real device does for its latency. Its
// thread pulls 256 frames a callback; a buffer is played once three newer
// ones are queued. When the callback completes the stream, the queued
// buffers are played (an abort drops them) and only then is the stream
// finished. What is played
// and the end the filter reports go to one log, in order.
class queued_device : public NotificationSink {
 public:
  static constexpr unsigned long kFrames = 256;
  static constexpr std::size_t kQueued = 3;

  queued_device() {
    current() = this;
    _calls = real_portaudio_calls();
    _calls.initialize = [] { return PaError(paNoError); };
    _calls.terminate = [] { return PaError(paNoError); };
    _calls.get_default_output_device = [] { return PaDeviceIndex(0); };
    _calls.get_device_info = [](PaDeviceIndex) -> const PaDeviceInfo* {
      static PaDeviceInfo info = [] {
        PaDeviceInfo i{};
        i.maxOutputChannels = 2;
        i.defaultSampleRate = 44100;
        return i;
      }();
      return &info;
    };
    _calls.open_stream = [](PaStream** stream, const PaStreamParameters*, const PaStreamParameters*,
                            double, unsigned long, PaStreamFlags, PaStreamCallback* callback,
                            void* user) {
      current()->_callback = callback;
      current()->_user = user;
      *stream = reinterpret_cast<PaStream*>(current());
      return PaError(paNoError);
    };
    _calls.get_stream_info = [](PaStream*) -> const PaStreamInfo* {
      static PaStreamInfo info = [] {
        PaStreamInfo i{};
        i.sampleRate = 44100;
        return i;
      }();
      return &info;
    };
    _calls.start_stream = [](PaStream*) {
      queued_device* d = current();
      d->join();
      d->_abort.store(false);
      d->_active.store(true);
      d->_thread = std::thread([d] { d->run(); });
      return PaError(paNoError);
    };
    _calls.abort_stream = [](PaStream*) {
      current()->_abort.store(true);
      current()->join();
      return PaError(paNoError);
    };
    _calls.is_stream_stopped = [](PaStream*) {
      return PaError(current()->_thread.joinable() ? 0 : 1);
    };
    _calls.is_stream_active = [](PaStream*) { return PaError(current()->_active.load() ? 1 : 0); };
    _calls.close_stream = [](PaStream*) {
      current()->join();
      return PaError(paNoError);
    };
    _calls.set_stream_finished_callback = [](PaStream*, PaStreamFinishedCallback* finished) {
      current()->_finished = finished;
      return PaError(paNoError);
    };
    set_portaudio_calls(&_calls);
  }
  ~queued_device() override {
    join();
    set_portaudio_calls(nullptr);
    current() = nullptr;
  }

  void event(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
  void error(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
  void notify(void*, BaseFilter*, int type, void*) override {
    if (type == kEndOfStream) log("end");
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
  }
  std::size_t frames_heard() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _heard;
  }

 private:
  static queued_device*& current() {
    static queued_device* device = nullptr;
    return device;
  }
  void join() {
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
  }
  void log(const std::string& what) {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back(what);
  }
  void play(const std::vector<std::int16_t>& buffer) {
    std::size_t heard = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
      if (buffer[2 * f] != 0 || buffer[2 * f + 1] != 0) ++heard;
    }
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _heard += heard;
    }
    log(heard > 0 ? "sound" : "silence");
  }
  void run() {
    std::deque<std::vector<std::int16_t>> queued;
    while (!_abort.load()) {
      std::vector<std::int16_t> buffer(kFrames * 2);
      const int result = _callback(nullptr, buffer.data(), kFrames, nullptr, 0, _user);
      queued.push_back(std::move(buffer));
      if (queued.size() > kQueued) {
        play(queued.front());
        queued.pop_front();
      }
      if (result != paContinue) {
        // An abort meanwhile drops what is still queued, as on a device.
        for (const auto& b : queued) {
          if (_abort.load()) break;
          play(b);
        }
        break;
      }
    }
    _active.store(false);
    if (_finished) _finished(_user);
  }

  portaudio_calls _calls;
  PaStreamCallback* _callback = nullptr;
  void* _user = nullptr;
  PaStreamFinishedCallback* _finished = nullptr;
  std::thread _thread;
  std::atomic<bool> _abort{false};
  std::atomic<bool> _active{false};
  std::mutex _mutex;
  std::vector<std::string> _events;
  std::size_t _heard = 0;
};

// The end of a song is reported only after the device played the last
// buffers it held: whoever stops the stream on the end cuts nothing off.
TEST(AudioRenderFilterDeviceTest, TheEndIsReportedAfterTheDevicePlayedTheLastBuffer) {
  queued_device device;
  const std::size_t frames = queued_device::kFrames * 10 + 100;
  gated_source source;
  source.init(44100, 2, std::vector<std::int16_t>(frames * 2, 7));
  AudioRenderFilter output;
  output.set_sink(&device);
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, output));
  ASSERT_TRUE(output.start());
  auto ended = [&] {
    const std::vector<std::string> e = device.events();
    return std::find(e.begin(), e.end(), "end") != e.end();
  };
  testing::wait_until(ended, 20, "the end of the stream");
  output.stop();  // what the player does on the end
  output.close();
  const std::vector<std::string> events = device.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
  EXPECT_EQ(events.back(), "end");
  EXPECT_EQ(device.frames_heard(), frames);
}

class AudioRenderFilterTest : public ::testing::Test {
 protected:
  alsa_test_device device;
};

// Plays `samples` through the output on the untimed file device and waits
// for the end.
TEST_F(AudioRenderFilterTest, PlaysEverySampleThenReportsTheEndOnce) {
  device.use_file();
  const std::vector<std::int16_t> samples = counting_samples(44100 * 2 * 3 / 2);  // 1.5 s
  gated_source source;
  source.init(44100, 2, samples, 1001 * 4);  // short reads in the middle
  AudioRenderFilter output;
  counting_sink sink;
  output.set_sink(&sink);
  ASSERT_TRUE(output.init(44100, 2));
  EXPECT_EQ(44100, output.rate());
  EXPECT_EQ(2, output.channels());
  ASSERT_TRUE(testing::join(source, output));
  ASSERT_TRUE(output.start());
  testing::wait_until([&] { return sink.ends.load() > 0 && !output.is_active(); }, 20,
                      "the end of the stream");
  EXPECT_EQ(1, sink.ends.load());
  EXPECT_EQ(samples.size() / 2, output.frames_played());
  EXPECT_EQ(static_cast<std::int64_t>(samples.size() / 2 * 1000 / 44100), sink.position.load());
  output.close();
  const std::vector<std::int16_t> captured = testing::without_leading_silence(device.captured(), 2);
  ASSERT_GE(captured.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), captured.begin()));
  for (std::size_t i = samples.size(); i < captured.size(); ++i) {
    ASSERT_EQ(0, captured[i]) << "padding at " << i;
  }
}

TEST_F(AudioRenderFilterTest, WithoutAnOutputDeviceInitFailsCleanly) {
  device.use_none();
  AudioRenderFilter output;
  EXPECT_FALSE(output.init(44100, 2));
  EXPECT_EQ(nullptr, output.input_pin(0));
  EXPECT_FALSE(output.start());
  EXPECT_FALSE(output.is_active());
  output.close();
}

// Another user of PortAudio in the process (the microphone recorder) keeps
// its own initialisation through any number of outputs opened and closed,
// and through an output that failed to open.
TEST_F(AudioRenderFilterTest, OutputsNeverTerminateAnotherHoldersInitialisation) {
  device.use_file();
  ASSERT_EQ(paNoError, Pa_Initialize());
  for (int i = 0; i < 20; ++i) {
    AudioRenderFilter output;
    ASSERT_TRUE(output.init(44100, 2));
    output.close();
  }
  {
    seam_device refusing;
    seam_device::refused_rate = -1;  // refuses every rate
    AudioRenderFilter output;
    EXPECT_FALSE(output.init(44100, 2));
  }
  EXPECT_GE(Pa_GetDeviceCount(), 1);
  EXPECT_NE(paNoDevice, Pa_GetDefaultOutputDevice());
  // Exactly one initialisation is left: the test's own.
  EXPECT_EQ(paNoError, Pa_Terminate());
  EXPECT_EQ(paNotInitialized, Pa_Terminate());
}

TEST_F(AudioRenderFilterTest, ADeviceThatRefusesTheRateOpensAtItsDefaultRate) {
  device.use_file();
  seam_device seam;
  seam_device::refused_rate = 22050;
  seam_device::default_rate = 48000;
  AudioRenderFilter output;
  ASSERT_TRUE(output.init(22050, 2));
  EXPECT_EQ(48000, output.rate());
  EXPECT_EQ(48000, output.input_pin(0)->format().rate);
  EXPECT_EQ((std::vector<double>{22050, 48000}), seam_device::opened_rates);
}

TEST_F(AudioRenderFilterTest, ChannelsAreLoweredToWhatTheDeviceHas) {
  device.use_file();
  seam_device seam;
  seam_device::max_channels = 2;
  AudioRenderFilter output;
  ASSERT_TRUE(output.init(44100, 6));
  EXPECT_EQ(2, output.channels());
  EXPECT_EQ(2, output.input_pin(0)->format().channels);
}

TEST_F(AudioRenderFilterTest, PositionIsFramesPlayedInMilliseconds) {
  device.use_file();
  std::vector<std::int16_t> samples(441000 * 2, 1);
  gated_source source;
  source.init(44100, 2, samples, 1 << 20);
  AudioRenderFilter output;
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, output));
  std::vector<std::int16_t> buffer(44100 * 2);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(44100u, output.render(buffer.data(), 44100));
  EXPECT_EQ(10000, output.position());
  output.flush();
  EXPECT_EQ(0, output.position());
}

// The callback that gets half its frames plays them and pads the rest with
// silence; the next one completes the stream, whose finish reports the end.
TEST_F(AudioRenderFilterTest, AShortReadIsPaddedAndTheNextEmptyOneIsTheEnd) {
  device.use_file();
  gated_source source;
  source.init(44100, 2, std::vector<std::int16_t>(100 * 2, 7));
  AudioRenderFilter output;
  counting_sink sink;
  output.set_sink(&sink);
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, output));
  std::vector<std::int16_t> buffer(200 * 2, -1);
  EXPECT_EQ(100u, output.render(buffer.data(), 200));
  EXPECT_EQ(std::vector<std::int16_t>(200, 7),
            std::vector<std::int16_t>(buffer.begin(), buffer.begin() + 200));
  EXPECT_EQ(std::vector<std::int16_t>(200, 0),
            std::vector<std::int16_t>(buffer.begin() + 200, buffer.end()));
  EXPECT_EQ(0, sink.ends.load());
  EXPECT_EQ(2, sink.position.load());
  EXPECT_EQ(0u, output.render(buffer.data(), 200));
  EXPECT_EQ(0, sink.ends.load());
  output.finished();
  EXPECT_EQ(1, sink.ends.load());
  output.finished();
  EXPECT_EQ(1, sink.ends.load());
}

// A device that stops taking sound in the middle of the stream (a pipe
// whose reader went, as an unplugged headset or a crashed sound server
// fails its writes): PortAudio's stream dies, and the output reports the
// loss once, not the end of the stream. A new stream on a working device
// plays. The loss had gone unreported: the stream was dead and nobody knew.
TEST_F(AudioRenderFilterTest, ADeviceThatDiesIsReportedLostOnce) {
  device.use_dying(44100 * 4 / 2);                                            // half a second
  const std::vector<std::int16_t> samples = counting_samples(44100 * 2 * 4);  // 4 s
  gated_source source;
  source.init(44100, 2, samples);
  AudioRenderFilter output;
  counting_sink sink;
  output.set_sink(&sink);
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, output));
  ASSERT_TRUE(output.start());
  testing::wait_until([&] { return sink.losses.load() > 0 && !output.is_active(); }, 20,
                      "the loss of the output");
  EXPECT_EQ(1, sink.losses.load());
  EXPECT_EQ(0, sink.ends.load());
  EXPECT_LT(output.frames_played(), samples.size() / 2);
  output.close();
  EXPECT_EQ(1, sink.losses.load());

  device.use_file();
  gated_source again;
  again.init(44100, 2, std::vector<std::int16_t>(44100 * 2 / 10, 7));
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(again, output));
  ASSERT_TRUE(output.start());
  testing::wait_until([&] { return sink.ends.load() > 0 && !output.is_active(); }, 20,
                      "the end on the working device");
  output.close();
  EXPECT_EQ(1, sink.ends.load());
  EXPECT_EQ(1, sink.losses.load());
  const std::vector<std::int16_t> captured = testing::without_leading_silence(device.captured(), 2);
  ASSERT_GE(captured.size(), 44100u * 2 / 10);
  EXPECT_EQ(std::vector<std::int16_t>(44100 * 2 / 10, 7),
            std::vector<std::int16_t>(captured.begin(), captured.begin() + 44100 * 2 / 10));
}

// A callback waiting on the read-ahead while its producer stalls (a peer
// stream waiting for bytes) is woken by stop: the stop returns, and the
// woken callback plays silence instead of reporting the end.
TEST_F(AudioRenderFilterTest, StopReturnsWhileTheProducerStalls) {
  device.use_file();
  gated_source source;
  source.init(44100, 2, counting_samples(44100 * 2 * 2));
  AudioBufferingFilter buffering;
  ASSERT_TRUE(buffering.init(2, 44100, 1));
  AudioRenderFilter output;
  counting_sink sink;
  output.set_sink(&sink);
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, buffering));
  ASSERT_TRUE(testing::join(buffering, output));
  source.set_gate(false);
  ASSERT_TRUE(buffering.start());
  ASSERT_TRUE(output.start());
  source.wait_for_read(0);
  std::future<bool> stopped = std::async(std::launch::async, [&] { return output.stop(); });
  EXPECT_TRUE(testing::within_seconds(stopped, 10, "AudioRenderFilter::stop"));
  EXPECT_FALSE(output.is_active());
  EXPECT_EQ(0, sink.ends.load());
  source.interrupt_reads();
  buffering.stop();
}

// The frames-played counter is written by the callback and reset by a seek
// on the control thread (ThreadSanitizer sees a plain counter race).
TEST_F(AudioRenderFilterTest, FlushWhilePlayingIsSafe) {
  device.use_file();
  gated_source source;
  source.init(44100, 2, std::vector<std::int16_t>(44100 * 2 * 4, 3));
  AudioRenderFilter output;
  ASSERT_TRUE(output.init(44100, 2));
  ASSERT_TRUE(testing::join(source, output));
  ASSERT_TRUE(output.start());
  while (output.is_active()) {
    output.flush();
    EXPECT_LE(output.position(), 4000);
  }
  output.close();
}

}  // namespace
}  // namespace core2
