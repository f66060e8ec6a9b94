#include "audioplayer/audio_render_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
  testing::wait_until([&] { return !output.is_active(); }, 20, "the end of the stream");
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
// silence; the next one reports the end.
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
  EXPECT_EQ(1, sink.ends.load());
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
