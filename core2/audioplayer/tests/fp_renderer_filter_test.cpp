#include "audioplayer/fp_renderer_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/testing/recording_fingerprinter.h"

namespace core2 {
namespace {

using testing::pcm_memory_source;
using testing::recording_fingerprinter;

std::vector<std::int16_t> noise(std::size_t samples) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-20000, 20000);
  std::vector<std::int16_t> s(samples);
  for (auto& x : s) x = static_cast<std::int16_t>(value(random));
  return s;
}

// A recording fingerprinter that hands its frames over when the pass that
// made it ends (each pass makes and drops its own fingerprinter).
struct handing_fingerprinter : recording_fingerprinter {
  handing_fingerprinter(FPProcessor* callback, std::vector<std::vector<float>>* out)
      : recording_fingerprinter(callback, true, 300, 2000), out(out) {}
  ~handing_fingerprinter() override { *out = frames; }
  std::vector<std::vector<float>>* out;
};

// The frames a recording fingerprinter receives from one pass of the
// fingerprint renderer over `samples`.
std::vector<std::vector<float>> renderer_frames(int rate, int channels,
                                                const std::vector<std::int16_t>& samples,
                                                std::int64_t limit, std::size_t* words) {
  std::vector<std::vector<float>> frames;
  FPRendererFilter renderer([&](FPProcessor* callback) {
    return std::make_unique<handing_fingerprinter>(callback, &frames);
  });
  pcm_memory_source source;
  source.init(rate, channels, samples, 3000);  // short reads
  EXPECT_TRUE(renderer.init(rate, channels));
  EXPECT_TRUE(testing::connect(source, renderer));
  renderer.set_limit(limit);
  EXPECT_TRUE(renderer.start());
  *words = renderer.fingerprint().second / 4;
  return frames;
}

// The renderer feeds the fingerprinter exactly as the playback
// fingerprinter filter does with the same audio.
TEST(FPRendererFilterTest, FramesMatchThePlaybackFingerprinter) {
  for (int channels : {1, 2, 6}) {
    const std::vector<std::int16_t> samples = noise(44100 * 3 * channels + 123 * channels);
    std::size_t words = 0;
    const auto frames = renderer_frames(44100, channels, samples, -1, &words);

    recording_fingerprinter* recorder = nullptr;
    AudioFingerprinterFilter playback([&](FPProcessor* callback) {
      auto r = std::make_unique<recording_fingerprinter>(callback, true, 300, 2000);
      recorder = r.get();
      return r;
    });
    pcm_memory_source source;
    source.init(44100, channels, samples);
    ASSERT_TRUE(playback.init(true, 44100, channels));
    ASSERT_TRUE(testing::connect(source, playback));
    std::vector<std::int16_t> buffer(4096 * channels);
    while (playback.process(buffer.data(), buffer.size() * 2) > 0) {
    }
    ASSERT_GT(frames.size(), 0u) << channels;
    EXPECT_EQ(recorder->frames, frames) << channels << " channels";
    EXPECT_EQ(frames.size(), words);
  }
}

TEST(FPRendererFilterTest, TheLimitCountsOneSecondReads) {
  const std::vector<std::int16_t> samples = noise(11025 * 4);
  std::size_t words = 0;
  const auto one = renderer_frames(11025, 1, samples, 1, &words);
  const auto first_second = renderer_frames(
      11025, 1, std::vector<std::int16_t>(samples.begin(), samples.begin() + 11025), -1, &words);
  EXPECT_EQ(first_second, one);
  const auto all = renderer_frames(11025, 1, samples, -1, &words);
  EXPECT_GT(all.size(), one.size());
}

TEST(FPRendererFilterTest, InitRefusesFormatsItCannotMix) {
  struct {
    int rate, channels;
    bool ok;
  } cases[] = {{0, 1, false}, {8000, 0, false}, {8000, 7, false}, {8000, 6, true}};
  for (const auto& c : cases) {
    FPRendererFilter renderer;
    EXPECT_EQ(c.ok, renderer.init(c.rate, c.channels)) << c.rate << " x " << c.channels;
    EXPECT_EQ(c.ok ? 1u : 0u, renderer.input_pin_count());
    EXPECT_EQ(kFilterFPRenderer, renderer.type_id());
  }
  FPRendererFilter unconnected;
  EXPECT_FALSE(unconnected.start());
}

}  // namespace
}  // namespace core2
