// The resample filter's kernels against a plain transcription of the
// bandlimited-interpolation method: every output n at time n x dt (in
// 1/32768 input frames), each channel on its own, the wings summed tap by
// tap over the tables as they are. The kernels run in blocks, share taps
// between channels, cache them per phase and use vector instructions; none
// of that may change a single sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "audioplayer/audio_resample_filter.h"
#include "audioplayer/saturate.h"
#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

// Holds pointers to the table and the interleaved input, so both must outlive it. `factor` is
// output rate over input rate; below 1 the wings are stretched by wing_ud.
struct reference {
  const kaiser_table* table;  // none: linear
  double factor;
  int channels;
  const std::vector<std::int16_t>* in;
  int frames;

  // The wings reach before the first frame and past the last one; both sides count as silence.
  int sample(std::int64_t frame, int channel) const {
    if (frame < 0 || frame >= frames) return 0;
    return (*in)[frame * channels + channel];
  }

  // Sums one side of the filter, with step -1 towards older frames and 1 towards newer ones. The
  // table has 256 entries per input frame: the upper bits of `ph` pick the entry, the lower seven
  // interpolate towards the next. A `ph` of 16384 starts at entry 128 and goes on with 384, 640
  // and so on.
  std::int32_t wing_up(std::int64_t frame, int ph, int step, int channel) const {
    const kaiser_table& t = *table;
    int h = ph >> 7;
    const int a = ph & 127;
    int end = t.nwing;
    if (step > 0) {
      end = t.nwing - 1;
      // A right phase of 0 stands for a distance of one whole frame, not none, so the wing starts
      // 256 entries in; the left wing has already taken the centre.
      if (ph == 0) h += 256;
    }
    std::int32_t v = 0;
    for (; h < end; h += 256, frame += step) {
      std::int32_t x = t.imp[h] + ((t.imp_delta[h] * a) >> 7);
      x *= sample(frame, channel);
      // Rounds each product to the nearest before it is added: 8191 gives 0, 8192 gives 1.
      // Rounding the finished sum instead would change samples.
      if (x & (1 << 13)) x += 1 << 13;
      v += x >> 14;
    }
    return v;
  }

  // As wing_up, but a frame advances the table by `dhb`, in 1/128 of an entry. At half the rate
  // `dhb` is 16384, or 128 entries, so the wing covers twice as many frames.
  std::int32_t wing_ud(std::int64_t frame, int ph, int step, int dhb, int channel) const {
    const kaiser_table& t = *table;
    std::int32_t ho = (ph * dhb) >> 15;
    int end = t.nwing;
    if (step > 0) {
      end = t.nwing - 1;
      if (ph == 0) ho += dhb;
    }
    std::int32_t v = 0;
    for (; (ho >> 7) < end; ho += dhb, frame += step) {
      std::int32_t x = t.imp[ho >> 7] + ((t.imp_delta[ho >> 7] * (ho & 127)) >> 7);
      x *= sample(frame, channel);
      if (x & (1 << 13)) x += 1 << 13;
      v += x >> 14;
    }
    return v;
  }

  // Rounds away `bits` fraction bits, then clamps in 64 bits so that the narrowing to int cannot
  // wrap before saturate16 sees the value.
  static std::int16_t to_short(std::int64_t v, int bits) {
    return saturate16(static_cast<int>(
        std::clamp<std::int64_t>((v + (std::int64_t{1} << (bits - 1))) >> bits, -65536, 65536)));
  }

  // The first `count` samples (frames past the input meet silence).
  std::vector<std::int16_t> run(std::size_t count) const {
    const std::int64_t dt = static_cast<std::int64_t>(32768 / factor + 0.5);
    int scale = table ? table->scale : 0;
    // Stretched wings sum more taps, about 1/factor times as many, so the gain shrinks by the same
    // factor.
    if (table && factor < 1) scale = static_cast<int>(factor * scale + 0.5);
    const int dhb = static_cast<std::int16_t>(std::min(256.0, factor * 256) * 128 + 0.5);
    std::vector<std::int16_t> out;
    for (std::int64_t time = 0; out.size() < count; time += dt) {
      const std::int64_t frame = time >> 15;
      const int ph = static_cast<int>(time & 32767);
      // The distance to the next frame, 32768 - ph, except that ph 0 gives 0, which the right
      // wings handle. Time 49152 is frame 1 with both phases 16384.
      const int ph_right = static_cast<int>((-time) & 32767);
      for (int c = 0; c < channels; ++c) {
        if (!table) {
          // The two weights add up to 32768, hence the shift by 15; ph 16384 is the plain average.
          out.push_back(to_short((32768 - ph) * sample(frame, c) + ph * sample(frame + 1, c), 15));
          continue;
        }
        std::int32_t v;
        if (factor >= 1) {
          v = wing_up(frame, ph, -1, c) + wing_up(frame + 1, ph_right, 1, c);
        } else {
          v = wing_ud(frame, ph, -1, dhb, c) + wing_ud(frame + 1, ph_right, 1, dhb, c);
        }
        // The two low bits go before the multiplication, and the order matters for exact equality.
        // The product is widened because it may not fit 32 bits.
        out.push_back(to_short(static_cast<std::int64_t>(v >> 2) * scale, 13));
      }
    }
    return out;
  }
};

struct kernel_case {
  resample_quality quality;
  int in, out, channels;
};

class FirKernelTest : public ::testing::TestWithParam<kernel_case> {};

TEST_P(FirKernelTest, EverySampleAsThePlainMethodGivesIt) {
  const kernel_case& c = GetParam();
  // Seeded from the case, so a failing case meets the same input again on the next run.
  std::mt19937 rng(c.in * 3 + c.out + c.channels);
  std::uniform_int_distribution<int> d(-32768, 32767);
  const int frames = c.in / 2 + 777;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * c.channels);
  for (auto& s : pcm) s = static_cast<std::int16_t>(d(rng));
  std::fill(pcm.begin(), pcm.begin() + 300 * c.channels, 32767);  // drives the sums to clipping

  testing::pcm_memory_source source;
  source.init(c.in, c.channels, pcm, 4999 * 2 * c.channels);
  AudioResampleFilter filter;
  ASSERT_TRUE(filter.init(c.quality, c.in, c.out, c.channels));
  ASSERT_TRUE(testing::connect(source, filter));
  // Blocks of 3001 frames do not line up with the 4999-frame size given to the source, so state
  // carried between blocks is tested too.
  std::vector<std::int16_t> got, block(3001 * c.channels);
  for (;;) {
    const std::size_t n = filter.process(block.data(), block.size() * 2);
    if (n == 0) break;
    got.insert(got.end(), block.begin(), block.begin() + n / 2);
  }

  // Linear quality has no table; the null pointer selects the linear branch of the reference.
  const kaiser_table* table = c.quality == resample_large_kaiser   ? &large_kaiser_table()
                              : c.quality == resample_small_kaiser ? &small_kaiser_table()
                                                                   : nullptr;
  const reference ref{table, static_cast<double>(c.out) / c.in, c.channels, &pcm, frames};
  // Output runs to the last input frame: the frames whose time lies before
  // its end, and at most one more (the carried fraction of the last block).
  const std::int64_t dt = static_cast<std::int64_t>(32768.0 * c.in / c.out + 0.5);
  // The division rounds up. From 44100 to 22050, 22827 frames at a dt of 65536 give 11414 output
  // frames, the last one at input frame 22826.
  const std::size_t through_end = (std::int64_t{frames} * 32768 + dt - 1) / dt * c.channels;
  ASSERT_GE(got.size(), through_end);
  ASSERT_LE(got.size(), through_end + c.channels);
  const std::vector<std::int16_t> expected = ref.run(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "sample " << i;
}

// Covers rates going up and down, each quality, and one to six channels. From 22050 to 44100 dt is
// 16384, so only the phases 0 and 16384 occur.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FirKernelTest,
    ::testing::Values(kernel_case{resample_large_kaiser, 44100, 48000, 2},
                      kernel_case{resample_large_kaiser, 48000, 44100, 2},
                      kernel_case{resample_large_kaiser, 22050, 44100, 1},  // cached phases
                      kernel_case{resample_large_kaiser, 44100, 22050, 3},
                      kernel_case{resample_large_kaiser, 8000, 44100, 6},
                      kernel_case{resample_small_kaiser, 44100, 32000, 2},
                      kernel_case{resample_small_kaiser, 11025, 44100, 2},
                      kernel_case{resample_linear, 44100, 48000, 2},
                      kernel_case{resample_linear, 48000, 8000, 1}),
    [](const ::testing::TestParamInfo<kernel_case>& info) {
      // Test names must be unique and may hold only letters, digits and underscores, so a new case
      // has to differ in one of these four values.
      return "q" + std::to_string(info.param.quality) + "_" + std::to_string(info.param.in) + "_" +
             std::to_string(info.param.out) + "_" + std::to_string(info.param.channels) + "ch";
    });

}  // namespace
}  // namespace core2
