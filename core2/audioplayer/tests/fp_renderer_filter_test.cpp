#include "audioplayer/fp_renderer_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/audio_resampler.h"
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

// A source that serves raw bytes in reads of the given sizes, in turn, so
// that reads end inside a sample frame and inside a sample.
class byte_source : public BaseFilter {
 public:
  byte_source(int rate, int channels, const std::vector<std::int16_t>& samples,
              std::vector<std::size_t> reads)
      : reads_(std::move(reads)) {
    bytes_.resize(samples.size() * 2);
    std::memcpy(bytes_.data(), samples.data(), bytes_.size());
    add_output_pin(pin_format::pcm(rate, channels));
  }
  ~byte_source() override { close(); }
  std::size_t process(void* buffer, std::size_t bytes) override {
    const std::size_t n = std::min({bytes, reads_[turn_++ % reads_.size()], bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  void close() override { remove_pins(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> reads_;
  std::size_t turn_ = 0;
  std::size_t at_ = 0;
};

struct words_and_masks {
  std::vector<std::uint32_t> words, masks;
};

// One pass of the renderer with the real fingerprinter.
words_and_masks renderer_words(BaseFilter& source, int rate, int channels) {
  FPRendererFilter renderer;
  EXPECT_TRUE(renderer.init(rate, channels));
  EXPECT_TRUE(testing::connect(source, renderer));
  EXPECT_TRUE(renderer.start());
  const auto fp = renderer.fingerprint();
  words_and_masks out;
  out.words.assign(fp.first, fp.first + fp.second / 4);
  out.masks = renderer.masks();
  return out;
}

words_and_masks renderer_words(int rate, int channels, const std::vector<std::int16_t>& samples,
                               int chunk = 1 << 30) {
  pcm_memory_source source;
  source.init(rate, channels, samples, chunk);
  return renderer_words(source, rate, channels);
}

// The number of 11025 Hz input samples after which the resampler has
// produced exactly `wanted` samples at the analysis rate.
std::size_t inputs_for(std::size_t wanted) {
  FirAudioResampler resampler;
  EXPECT_TRUE(resampler.init(11025, 5512.5f));
  EXPECT_EQ(1, resampler.interpolation());
  EXPECT_EQ(2, resampler.decimation());
  std::size_t produced = 0;
  float in = 0.25f, out[4];
  for (std::size_t n = 1; n < 100000; ++n) {
    produced += resampler.process(1, &in, 0, out);
    if (produced == wanted) return n;
  }
  ADD_FAILURE() << "never " << wanted;
  return 0;
}

TEST(FPRendererFilterTest, WordCountFollowsTheResampledLength) {
  const struct {
    std::size_t resampled, words;
  } cases[] = {{2047, 0}, {2048, 1}, {2111, 1}, {2112, 2}, {2048 + 64 * 200, 201}};
  const std::vector<std::int16_t> all = noise(40000);
  for (const auto& c : cases) {
    const std::size_t n = inputs_for(c.resampled);
    ASSERT_LE(n, all.size());
    const std::vector<std::int16_t> samples(all.begin(), all.begin() + n);
    EXPECT_EQ(c.words, renderer_words(11025, 1, samples).words.size()) << c.resampled;
  }
}

// Frames run every 64 samples across the whole stream, so the words do not
// depend on how the input arrives: whole seconds, short reads, reads that
// end inside a sample frame or inside a sample (those bytes are carried
// into the next block, not dropped).
TEST(FPRendererFilterTest, TheWordsDoNotDependOnHowTheInputIsSplit) {
  for (int channels : {1, 2, 6}) {
    const std::vector<std::int16_t> samples = noise(44100 * 3 * channels + 77 * channels);
    const words_and_masks whole = renderer_words(44100, channels, samples);
    ASSERT_EQ((((44100 * 3 + 77 - 64) / 8 + 1) - 2048) / 64 + 1, whole.words.size());
    EXPECT_EQ(whole.words.size(), whole.masks.size());
    for (std::vector<std::size_t> reads :
         {std::vector<std::size_t>{3000}, {4410 * 2 + 2}, {1001, 3, 4411, 1}, {7}}) {
      byte_source source(44100, channels, samples, reads);
      const words_and_masks split = renderer_words(source, 44100, channels);
      EXPECT_EQ(whole.words, split.words) << channels << " channels, reads of " << reads[0];
      EXPECT_EQ(whole.masks, split.masks) << channels << " channels, reads of " << reads[0];
    }
  }
}

TEST(FPRendererFilterTest, OppositeChannelsMixToSilence) {
  std::vector<std::int16_t> samples = noise(44100 * 2 * 2);
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    samples[i] = std::max<std::int16_t>(samples[i], -32767);
    samples[i + 1] = static_cast<std::int16_t>(-samples[i]);
  }
  const words_and_masks fp = renderer_words(44100, 2, samples);
  ASSERT_GT(fp.words.size(), 100u);
  EXPECT_EQ(std::vector<std::uint32_t>(fp.words.size(), 0u), fp.words);
  EXPECT_EQ(std::vector<std::uint32_t>(fp.masks.size(), 1023u), fp.masks);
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
