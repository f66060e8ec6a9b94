/*
 * Runs short mono buffers through the volume filter at several gains and compares every sample,
 * which pins down its rounding and its upper limit.
 */
#include "audioplayer/audio_volume_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

struct volume_case {
  int gain;
  std::vector<std::int16_t> in, out;
};

TEST(AudioVolumeFilterTest, ScalesBySixteenthsOfAByte) {
  // The results fit (sample * gain + 128) >> 8: at gain 128, 1 becomes 256 >> 8 = 1 and -1 becomes
  // 0.
  const volume_case cases[] = {
      {128, {1000, -1000, 1, -1, 0}, {500, -500, 1, 0, 0}},
      {255, {32767, -32768, 256}, {32639, -32640, 255}},
      {256, {32767, -32768, 12345, -1}, {32767, -32768, 12345, -1}},
      {0, {32767, -32768, 5}, {0, 0, 0}},
      {300, {1000}, {1000}},  // clamped to unity
  };
  for (const auto& c : cases) {
    testing::pcm_memory_source source;
    source.init(44100, 1, c.in);
    AudioVolumeFilter volume;
    ASSERT_TRUE(volume.init(1, 44100));
    EXPECT_EQ(AudioVolumeFilter::kUnity, volume.gain());
    ASSERT_TRUE(testing::connect(source, volume));
    volume.set_gain(c.gain);
    // Four samples more than the source holds, so the returned size must come from the input and
    // not from the request.
    std::vector<std::int16_t> out(c.in.size() + 4);
    const int got = volume.process(reinterpret_cast<std::uint8_t*>(out.data()),
                                   static_cast<int>(out.size() * 2));
    ASSERT_EQ(static_cast<int>(c.in.size() * 2), got);
    out.resize(c.in.size());
    EXPECT_EQ(c.out, out) << "gain " << c.gain;
  }
}

}  // namespace
}  // namespace core2
