/*
 * Builds playback and fingerprint graphs over small generated audio files and checks which filters
 * get linked, in what order and with what format. A playback case first sets the device's
 * behaviour, through the fixture and where needed a seam_device, because the chain depends on what
 * the device accepts. Two cases also play a song until the listener has counted its end. Reuse is
 * tested by moving a graph back into open_playback_graph, which takes it over and returns either
 * the same object or null.
 */
#include "audio_renderer/graph_builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/audio_mux_filter.h"
#include "audioplayer/audio_render_filter.h"
#include "audioplayer/audio_resample_filter.h"
#include "audioplayer/fir_kernel.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::alsa_test_device;
using testing::seam_device;

// The type ids of a graph's chain, source first.
std::vector<int> chain_types(const MediaGraph& graph) {
  std::vector<int> types;
  for (BaseFilter* filter : graph.chain()) types.push_back(filter->type_id());
  return types;
}

// Test locals are destroyed before the fixture's members, so a graph held in a test body is gone
// before the device and the temporary directory with its song files go away.
class GraphBuilderTest : public ::testing::Test {
 protected:
  // The samples are a ramp over the interleaved values that wraps at 16 bits, so content is
  // predictable but not meant for checking by ear or by value here. The frame count is rate times
  // seconds: 44100 Hz for 0.5 s gives 22050 frames, and twice as many samples in stereo.
  std::string wav(const std::string& name, int rate, int channels, double seconds) {
    const std::string path = dir.file(name);
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    testing::write_pcm_wav(path, rate, channels, samples);
    return path;
  }
  alsa_test_device device;
  core2::testing::temp_dir dir;
};

TEST_F(GraphBuilderTest, UrlsGetTheFileProtocolUnlessTheyHaveOne) {
  // A plain path is appended unchanged, backslashes included. The Unix path brings its own leading
  // slash, which is why its result has three in a row.
  EXPECT_EQ("fileutf://c:\\Music\\x.mp3", graph_url("c:\\Music\\x.mp3"));
  EXPECT_EQ("fileutf:///home/u/x.mp3", graph_url("/home/u/x.mp3"));
  EXPECT_EQ("http://127.0.0.1:55555/s/1", graph_url("http://127.0.0.1:55555/s/1"));
}

TEST_F(GraphBuilderTest, ASongInTheDeviceFormatNeedsNoMuxOrResampler) {
  device.use_file();
  std::unique_ptr<MediaGraph> graph =
      build_playback_graph(wav("a.wav", 44100, 2, 0.5), resample_large_kaiser, 5, nullptr, false);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ((std::vector<int>{kFilterSource, kFilterFingerprinter, kFilterBuffering, kFilterVolume,
                              kFilterEffects, kFilterRender}),
            chain_types(*graph));
  // Indices 0 to 5 hold the six filters listed above, so null at 6 shows that no converter was
  // added.
  EXPECT_EQ(nullptr, graph->filter_at(6));
  // The duration is in milliseconds: 22050 frames at 44100 Hz last 500.
  EXPECT_EQ(500, graph->duration());
}

TEST_F(GraphBuilderTest, ADeviceThatRefusesTheRateGetsAQualityTwoResampler) {
  device.use_file();
  seam_device seam;
  // The song's own rate is the one refused, and the default differs from it, so the 48000 checked
  // at the end can come from the device's side but not from the file.
  seam_device::refused_rate = 22050;
  seam_device::default_rate = 48000;
  std::unique_ptr<MediaGraph> graph =
      build_playback_graph(wav("a.wav", 22050, 2, 0.5), resample_large_kaiser, 5, nullptr, false);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ((std::vector<int>{kFilterSource, kFilterFingerprinter, kFilterOther, kFilterBuffering,
                              kFilterVolume, kFilterEffects, kFilterRender}),
            chain_types(*graph));
  // The resampler and the mux both report kFilterOther, so the type list alone cannot tell them
  // apart; the cast identifies the filter at index 2.
  auto* resampler = dynamic_cast<AudioResampleFilter*>(graph->chain()[2]);
  ASSERT_NE(nullptr, resampler);
  EXPECT_NE(nullptr, dynamic_cast<const CLargeKaiserFilter*>(resampler->kernel()));
  // The format at the renderer's input shows that the conversion reached the end of the chain,
  // past the buffering, volume and effects filters.
  EXPECT_EQ(48000, graph->chain().back()->input_pin(0)->format().rate);
}

// The 6 -> 2 mux takes the centre from the stream's layout (5.1: the third
// channel), then plays through to a stereo device.
TEST_F(GraphBuilderTest, ATwoChannelDeviceGetsTheSixToTwoMux) {
  device.use_file();
  seam_device seam;
  seam_device::max_channels = 2;
  const std::string path = dir.file("six.wav");
  std::vector<std::int16_t> samples;
  // Each frame has distinct values in its first three channels and silence in the rest, so a
  // centre taken from the wrong channel would change the result.
  for (int i = 0; i < 4410; ++i) samples.insert(samples.end(), {1000, 2000, 4000, 0, 0, 0});
  testing::write_pcm_wav(path, 44100, 6, samples);
  // Declared before the graph, so that it is destroyed after it: the graph is handed the
  // listener's address.
  testing::counting_sink listener;
  std::unique_ptr<MediaGraph> graph =
      build_playback_graph(path, resample_large_kaiser, 1, &listener, false);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ((std::vector<int>{kFilterSource, kFilterFingerprinter, kFilterOther, kFilterBuffering,
                              kFilterVolume, kFilterEffects, kFilterRender}),
            chain_types(*graph));
  EXPECT_NE(nullptr, dynamic_cast<AudioMuxFilter*>(graph->chain()[2]));
  // The comparison below is exact, so the volume stage must not scale the samples.
  graph->set_volume(1.0);
  ASSERT_TRUE(graph->start());
  testing::wait_until([&] { return listener.ends.load() == 1; }, 20, "the end of the song");
  // The graph is torn down before the capture is read, so playback is over when the samples are
  // compared.
  graph.reset();
  const std::vector<std::int16_t> played = testing::without_leading_silence(device.captured(), 2);
  // At least the song's 4410 stereo frames must be there; extra samples after them are accepted.
  ASSERT_GE(played.size(), 4410u * 2);
  for (std::size_t i = 0; i < 4410 * 2; i += 2) {
    // The expected values equal each front channel plus half the centre: 1000 + 4000 / 2 = 3000 on
    // the left and 2000 + 4000 / 2 = 4000 on the right.
    ASSERT_EQ(3000, played[i]) << i;
    ASSERT_EQ(4000, played[i + 1]) << i;
  }
}

// Two opens in a row: the second song is linked over the same six filters;
// the first plays at volume 0.5, the second keeps the volume and the effect
// settings of the first.
TEST_F(GraphBuilderTest, TheNextSongReusesTheSixFiltersWithVolumeAndSettings) {
  device.use_file();
  testing::counting_sink first_listener, second_listener;
  std::unique_ptr<MediaGraph> graph =
      open_playback_graph(nullptr, wav("a.wav", 44100, 2, 0.3), resample_large_kaiser, 5,
                          &first_listener, false, nullptr);
  ASSERT_NE(nullptr, graph);
  EXPECT_DOUBLE_EQ(0.5, graph->volume());
  // Raw addresses are kept to compare identity after the second open; the graph still owns the
  // filters.
  std::vector<BaseFilter*> six;
  for (int i = 0; i < 6; ++i) six.push_back(graph->filter_at(i));
  // This differs from the 0.5 that the first open gave, so the later check can tell a kept volume
  // from one set afresh by the second open, which gets the same arguments.
  graph->set_volume(0.25);
  effect_settings settings;
  settings.name = "mine";
  settings.bass_boost_enabled = true;
  settings.bass_level = 6;
  ASSERT_TRUE(graph->apply_effect_settings(settings));
  ASSERT_TRUE(graph->start());
  // The unique_ptr is moved from in the next step, so the address has to be saved now.
  MediaGraph* const first = graph.get();

  // The first graph has been started and is not stopped here, so the open has to cope with a graph
  // that may still be playing.
  graph = open_playback_graph(std::move(graph), wav("b.wav", 48000, 2, 0.3), resample_large_kaiser,
                              5, &second_listener, false, nullptr);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(first, graph.get());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six[i], graph->filter_at(i)) << i;
  EXPECT_EQ(nullptr, graph->filter_at(6));
  // The first song ran at 44100 Hz. Seeing 48000 here shows that the reused renderer was linked
  // again with the new song's format.
  EXPECT_EQ(48000, graph->chain().back()->input_pin(0)->format().rate);
  EXPECT_DOUBLE_EQ(0.25, graph->volume());
  effect_settings kept;
  ASSERT_TRUE(graph->effect_settings(kept));
  EXPECT_EQ("mine", kept.name);
  EXPECT_TRUE(kept.bass_boost_enabled);
  EXPECT_EQ(&second_listener, graph->listener());
  // The reused graph plays the second song to its end.
  ASSERT_TRUE(graph->start());
  testing::wait_until([&] { return second_listener.ends.load() == 1; }, 20, "the end");
}

TEST_F(GraphBuilderTest, AFailedLinkDeletesTheGraph) {
  device.use_file();
  std::unique_ptr<MediaGraph> graph = open_playback_graph(
      nullptr, wav("a.wav", 44100, 2, 0.2), resample_large_kaiser, 5, nullptr, false, nullptr);
  ASSERT_NE(nullptr, graph);
  // The graph is given away even though the open fails, so the caller is left without one and must
  // start again from null.
  EXPECT_EQ(nullptr, open_playback_graph(std::move(graph), dir.file("missing.mp3"),
                                         resample_large_kaiser, 5, nullptr, false, nullptr));
  // A 4000 Hz song is refused although the device works, as the successful open above shows.
  EXPECT_EQ(nullptr, build_playback_graph(wav("low.wav", 4000, 1, 0.5), resample_large_kaiser, 5,
                                          nullptr, false));
}

TEST_F(GraphBuilderTest, WithoutAnOutputDeviceNoGraphIsBuilt) {
  // The song itself is playable, so the null result comes from the missing device.
  device.use_none();
  EXPECT_EQ(nullptr, build_playback_graph(wav("a.wav", 44100, 2, 0.2), resample_large_kaiser, 5,
                                          nullptr, false));
}

TEST_F(GraphBuilderTest, FingerprintGraphsDecodeIntoTheFingerprintRenderer) {
  // No output device is chosen in this case: the chain ends in the fingerprint renderer instead of
  // a playback one.
  std::unique_ptr<FPMediaGraph> file =
      build_fingerprint_graph_for_file(wav("a.wav", 44100, 2, 1), nullptr);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ((std::vector<int>{kFilterSource, kFilterFPRenderer}), chain_types(*file));
  EXPECT_TRUE(file->start_fingerprinting(-1));
  EXPECT_EQ(0.0, file->source_error_ratio());

  const std::string raw = dir.file("rec.raw");
  // The temporary stream is closed at the end of this statement, so all 32000 bytes are in the
  // file before a graph opens it. As 8000 Hz mono they last two seconds.
  std::ofstream(raw, std::ios::binary) << std::string(16000 * 2, '\1');
  struct {
    int rate, channels;
    // Raw PCM has no header, so rate and channel count come from the caller. The last two rows
    // each spoil one value of the accepted first row: the rate falls to 4000, or the channels rise
    // to 7.
    bool built;
  } cases[] = {{8000, 1, true}, {44100, 2, true}, {4000, 1, false}, {8000, 7, false}};
  for (const auto& c : cases) {
    std::unique_ptr<FPMediaGraph> pcm =
        build_fingerprint_graph_for_pcm(raw, c.rate, c.channels, false, nullptr);
    EXPECT_EQ(c.built, pcm != nullptr) << c.rate << " Hz x " << c.channels;
  }
  EXPECT_EQ(nullptr, build_fingerprint_graph_for_file(dir.file("missing.wav"), nullptr));
}

}  // namespace
}  // namespace core2
