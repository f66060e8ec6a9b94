/*
 * Checks the 16-bit downmixes on small hand-computed frames. Stereo is folded to mono directly;
 * for six channels a mask first becomes a layout of channel positions, and that layout then steers
 * both the stereo and the mono mix of the same frame.
 */
#include "audioplayer/downmix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace core2 {
namespace {

TEST(DownmixTest, StereoToMonoShiftsTheSum) {
  // The odd sums show the rounding: -3 + 0 shifted right gives -2, where a division would give -1.
  // The full-scale pairs need a sum wider than 16 bits.
  const std::int16_t in[] = {1000, 3001, -3, 0, 32767, 32767, -32768, -32768};
  std::int16_t out[4];
  downmix_stereo_to_mono(in, 4, out);
  EXPECT_EQ(2000, out[0]);
  EXPECT_EQ(-2, out[1]);
  EXPECT_EQ(32767, out[2]);
  EXPECT_EQ(-32768, out[3]);
}

struct six_case {
  const char* what;
  std::uint64_t mask;
  std::int16_t frame[6];
  // Each side is its front plus half the centre, so 10000 and 30000 give 25000. Mono averages the
  // sides before they are clipped: in the saturating case (49150 - 16385) >> 1 is 16382, while the
  // clipped left would give 8191.
  std::int16_t left, right, mono;
};

class SixChannelTest : public ::testing::TestWithParam<six_case> {};

TEST_P(SixChannelTest, TakesTheFrontChannelsFromTheLayout) {
  const six_case& c = GetParam();
  const six_channel_layout layout = six_channel_layout_from_mask(c.mask);
  std::int16_t stereo[2];
  std::int16_t mono[1];
  downmix_six_to_stereo(c.frame, 1, layout, stereo);
  downmix_six_to_mono(c.frame, 1, layout, mono);
  EXPECT_EQ(c.left, stereo[0]);
  EXPECT_EQ(c.right, stereo[1]);
  EXPECT_EQ(c.mono, mono[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SixChannelTest,
    ::testing::Values(
        // FFmpeg's 5.1: FL FR FC LFE BL BR; the LFE and surrounds are dropped.
        six_case{"5.1",
                 AV_CH_LAYOUT_5POINT1_BACK,
                 {10000, 8000, 30000, 999, 777, 555},
                 25000,
                 23000,
                 24000},
        six_case{
            "5.1 side", AV_CH_LAYOUT_5POINT1, {10000, 8000, 30000, 0, 0, 0}, 25000, 23000, 24000},
        six_case{"unknown mask", 0, {10000, 8000, 30000, 0, 0, 0}, 25000, 23000, 24000},
        six_case{"saturates",
                 AV_CH_LAYOUT_5POINT1,
                 {32767, -32768, 32767, 0, 0, 0},
                 32767,
                 -16385,
                 16382},
        // 6.0 front has no centre: the fronts pass unchanged.
        six_case{"no centre",
                 AV_CH_LAYOUT_6POINT0_FRONT,
                 {1200, -400, 5000, 5000, 0, 0},
                 1200,
                 -400,
                 400},
        // Hexagonal: FL FR FC BL BR BC.
        six_case{"hexagonal", AV_CH_LAYOUT_HEXAGONAL, {100, 200, 3000, 7, 7, 7}, 1600, 1700, 1650}),
    [](const ::testing::TestParamInfo<six_case>& info) {
      std::string name = info.param.what;
      // GoogleTest takes only letters, digits and underscores in a parameter name, so "5.1 side"
      // becomes "5_1_side".
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(DownmixTest, LayoutPositions) {
  const six_channel_layout wide = six_channel_layout_from_mask(AV_CH_LAYOUT_6POINT0_FRONT);
  EXPECT_EQ(0, wide.left);
  EXPECT_EQ(1, wide.right);
  EXPECT_EQ(-1, wide.centre);
  // Not six channels: the default order.
  const six_channel_layout fallback = six_channel_layout_from_mask(AV_CH_LAYOUT_STEREO);
  // Stereo has no centre, so index 2 can only come from the default order.
  EXPECT_EQ(2, fallback.centre);
}

}  // namespace
}  // namespace core2
