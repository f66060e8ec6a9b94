#include "audioplayer/audio_resample_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

std::vector<std::int16_t> sine(int rate, double f, double amplitude, double seconds,
                               int channels = 1) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate * seconds) * channels);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::size_t n = i / channels;
    s[i] = static_cast<std::int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * f * n / rate)));
  }
  return s;
}

// Pulls everything the filter gives, in requests of `request` bytes.
std::vector<std::int16_t> pull_all(BaseFilter& filter, int request = 4096) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> block(request / 2);
  for (;;) {
    const int got = filter.process(reinterpret_cast<std::uint8_t*>(block.data()), request);
    if (got <= 0) return out;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
}

struct resampler_fixture {
  testing::pcm_memory_source source;
  AudioResampleFilter filter;

  bool init(resample_quality q, int in, int out, int channels, std::vector<std::int16_t> pcm,
            int chunk = 1 << 30) {
    source.init(in, channels, std::move(pcm), chunk);
    if (!filter.init(q, in, out, channels)) return false;
    return testing::connect(source, filter);
  }
};

struct figures_case {
  resample_quality quality;
  int in, out;
  double factor;
  int xsize, xoff, nx, lp_scl;
};

TEST(AudioResampleFilterTest, KernelFigures) {
  const figures_case cases[] = {
      {resample_large_kaiser, 48000, 44100, 0.91875, 8914, 45, 8824, 13548},
      {resample_small_kaiser, 22050, 44100, 2, 4094, 17, 4060, 13128},
      {resample_large_kaiser, 44100, 48000, 48000.0 / 44100, 7524, 43, 7438, 14746},
      {resample_linear, 44100, 48000, 48000.0 / 44100, 7524, 10, 7504, 0},
  };
  for (const auto& c : cases) {
    resampler_fixture f;
    ASSERT_TRUE(f.init(c.quality, c.in, c.out, 2, {}));
    const CBaseFIRFilter* k = f.filter.kernel();
    ASSERT_NE(nullptr, k);
    EXPECT_DOUBLE_EQ(c.factor, k->factor());
    EXPECT_EQ(c.xsize, k->input_size()) << c.in << " -> " << c.out;
    EXPECT_EQ(c.xoff, k->xoff()) << c.in << " -> " << c.out;
    EXPECT_EQ(c.nx, k->nx()) << c.in << " -> " << c.out;
    if (auto* kaiser = dynamic_cast<const CBaseKaiserFilter*>(k)) {
      EXPECT_EQ(c.lp_scl, kaiser->scale());
    }
  }
}

TEST(AudioResampleFilterTest, RefusesWhatItCannotConvert) {
  struct refused {
    int quality, in, out, channels;
  };
  const refused cases[] = {
      {3, 44100, 48000, 2}, {-1, 44100, 48000, 2}, {2, 0, 48000, 2},      {2, 44100, 0, 2},
      {2, 44100, 48000, 0}, {2, 384000, 8000, 2},  {0, 8000, 3000000, 2}, {2, 8000, 1000000, 2},
  };
  for (const auto& c : cases) {
    AudioResampleFilter filter;
    EXPECT_FALSE(filter.init(static_cast<resample_quality>(c.quality), c.in, c.out, c.channels))
        << c.quality << " " << c.in << " " << c.out << " " << c.channels;
    EXPECT_EQ(nullptr, filter.input_pin(0));
    EXPECT_EQ(nullptr, filter.output_pin(0));
    EXPECT_EQ(nullptr, filter.kernel());
  }
}

double amplitude_at(const std::vector<std::int16_t>& y, int rate, double f) {
  // Exactly one second: a whole number of cycles of a 1 kHz tone.
  const std::size_t from = (y.size() - rate) / 2, to = from + rate;
  double s = 0, c = 0;
  for (std::size_t i = from; i < to; ++i) {
    s += y[i] * std::sin(2 * M_PI * f * i / rate);
    c += y[i] * std::cos(2 * M_PI * f * i / rate);
  }
  return 2 * std::hypot(s, c) / static_cast<double>(to - from);
}

struct conversion_case {
  resample_quality quality;
  int in, out;
  double gain_db, tolerance_db;
};

// Length, level and timing of a converted 1 kHz sine.
TEST(AudioResampleFilterTest, ConvertsLengthAndLevel) {
  const conversion_case cases[] = {
      {resample_large_kaiser, 44100, 48000, 0, 0.01},
      {resample_large_kaiser, 48000, 44100, 0, 0.01},
      {resample_large_kaiser, 192000, 8000, 0, 0.01},  // time beyond 32 bits
      // The 15-bit time step makes 8 kHz to 96 kHz run 0.012 % fast, so the
      // tone drifts out of phase with the 1 kHz reference over the second.
      {resample_large_kaiser, 8000, 96000, -0.2, 0.05},
      {resample_linear, 44100, 48000, 0, 0.05},
      // The small table's given scale leaves its sum about 1 dB under unity.
      {resample_small_kaiser, 22050, 44100, -1.01, 0.05},
  };
  for (const auto& c : cases) {
    resampler_fixture f;
    const double seconds = 1.5;
    ASSERT_TRUE(f.init(c.quality, c.in, c.out, 1, sine(c.in, 1000, 10000, seconds)));
    const std::vector<std::int16_t> out = pull_all(f.filter);
    // Output ends at the last input frame.
    const double factor = static_cast<double>(c.out) / c.in;
    EXPECT_NEAR(c.out * seconds - factor, static_cast<double>(out.size()), 2 + 0.0002 * c.out)
        << c.in << " -> " << c.out;
    const double gain = 20 * std::log10(amplitude_at(out, c.out, 1000) / 10000);
    EXPECT_NEAR(c.gain_db, gain, c.tolerance_db) << c.in << " -> " << c.out;
  }
}

TEST(AudioResampleFilterTest, ShortReadsInMidStreamChangeNothing) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::int16_t> pcm(44100 * 2 * 2);
  for (auto& s : pcm) s = static_cast<std::int16_t>(sample(rng));
  resampler_fixture whole, pieces;
  ASSERT_TRUE(whole.init(resample_large_kaiser, 44100, 48000, 2, pcm));
  ASSERT_TRUE(pieces.init(resample_large_kaiser, 44100, 48000, 2, pcm, 998));
  EXPECT_EQ(pull_all(whole.filter), pull_all(pieces.filter, 1000));
}

TEST(AudioResampleFilterTest, SeekToStartAfterTheEndPlaysAgain) {
  resampler_fixture f;
  ASSERT_TRUE(f.init(resample_large_kaiser, 44100, 48000, 2, sine(44100, 440, 8000, 1, 2)));
  const std::vector<std::int16_t> first = pull_all(f.filter);
  ASSERT_FALSE(first.empty());
  std::uint8_t byte[4];
  EXPECT_EQ(0, f.filter.process(byte, 4));
  // What the graph's seek does: every filter from the source on.
  ASSERT_TRUE(f.source.seek(0));
  ASSERT_TRUE(f.filter.seek(0));
  EXPECT_EQ(first, pull_all(f.filter));
}

TEST(AudioResampleFilterTest, SeekLeavesNothingOfTheOldPosition) {
  // Loud first half, silent second half: after a seek into the silence the
  // output is silent from its first sample.
  std::vector<std::int16_t> pcm = sine(48000, 1000, 30000, 2);
  std::fill(pcm.begin() + 48000, pcm.end(), 0);
  resampler_fixture f;
  ASSERT_TRUE(f.init(resample_large_kaiser, 48000, 44100, 1, pcm));
  std::vector<std::int16_t> block(2048);
  ASSERT_EQ(4096, f.filter.process(reinterpret_cast<std::uint8_t*>(block.data()), 4096));
  ASSERT_TRUE(f.source.seek(1500));
  ASSERT_TRUE(f.filter.seek(1500));
  const std::vector<std::int16_t> after = pull_all(f.filter);
  ASSERT_FALSE(after.empty());
  for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(0, after[i]) << i;
}

TEST(AudioResampleFilterTest, SilentTailGivesSilentTail) {
  // Loud to 2000 frames before the end: the frames past the end of the
  // final (short) read must be taken as silence, not as what the buffer
  // held before.
  for (int channels : {1, 2}) {
    for (int frames : {44100, 44100 + 1234, 44100 + 5000}) {
      std::vector<std::int16_t> pcm = sine(44100, 3000, 32000, 1.0 * frames / 44100, channels);
      std::fill(pcm.end() - 2000 * channels, pcm.end(), 0);
      resampler_fixture f;
      ASSERT_TRUE(f.init(resample_large_kaiser, 44100, 48000, channels, pcm));
      const std::vector<std::int16_t> out = pull_all(f.filter);
      ASSERT_GT(out.size(), 2100u * channels);
      // Past the filter's reach into the silence, every sample is 0.
      for (std::size_t i = out.size() - 2100 * channels; i < out.size(); ++i) {
        ASSERT_EQ(0, out[i]) << "sample " << i << " of " << out.size() << ", " << frames;
      }
    }
  }
}

}  // namespace
}  // namespace core2
