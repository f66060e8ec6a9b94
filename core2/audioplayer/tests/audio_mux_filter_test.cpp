/*
 * Checks which channel pairs the mixer accepts and the exact samples it produces. A helper
 * connects an in-memory source to the mixer and pulls until no bytes come back. The mixing tests
 * feed it known frames and compare the result with sums worked out by hand.
 */
#include "audioplayer/audio_mux_filter.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

TEST(AudioMuxFilterTest, AcceptsOnlyTheThreeDownMixes) {
  // The third number is 1 where init must succeed. Equal counts such as 2 to 2 are refused too,
  // and a refused init must leave both pins null.
  const int pairs[][3] = {{2, 1, 1}, {6, 2, 1}, {6, 1, 1}, {2, 2, 0}, {1, 2, 0},
                          {4, 2, 0}, {6, 6, 0}, {8, 2, 0}, {0, 1, 0}, {6, 3, 0}};
  for (const auto& p : pairs) {
    AudioMuxFilter mux;
    EXPECT_EQ(p[2] == 1, mux.init(44100, p[0], p[1])) << p[0] << " -> " << p[1];
    EXPECT_EQ(p[2] == 1, mux.input_pin(0) != nullptr);
    EXPECT_EQ(p[2] == 1, mux.output_pin(0) != nullptr);
  }
}

std::vector<std::int16_t> run(int in_channels, int out_channels, std::uint64_t mask,
                              std::vector<std::int16_t> pcm, int chunk, int request) {
  testing::pcm_memory_source source;
  source.init(48000, in_channels, std::move(pcm), chunk);
  AudioMuxFilter mux;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
  EXPECT_TRUE(mux.init(48000, in_channels, out_channels, mask));
  EXPECT_TRUE(testing::connect(source, mux));
  std::vector<std::int16_t> out, block(request / 2);
  for (;;) {
    const int got = mux.process(reinterpret_cast<std::uint8_t*>(block.data()), request);
    // A negative result ends the loop just like the end of the stream, so callers must check the
    // size of what they get.
    if (got <= 0) break;
    EXPECT_EQ(0, got % (2 * out_channels));
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
  return out;
}

TEST(AudioMuxFilterTest, StereoToMonoThroughThePins) {
  std::vector<std::int16_t> pcm;
  for (int i = 0; i < 10000; ++i) {
    pcm.push_back(1000);
    pcm.push_back(3001);
    pcm.push_back(-3);
    pcm.push_back(0);
  }
  // Large requests, small requests and short reads give the same frames.
  for (int chunk : {1 << 30, 4000, 6}) {
    for (int request : {20000, 64, 2}) {
      const std::vector<std::int16_t> out = run(2, 1, 0, pcm, chunk, request);
      ASSERT_EQ(20000u, out.size()) << chunk << " " << request;
      for (std::size_t i = 0; i < out.size(); i += 2) {
        // (1000 + 3001) / 2 is 2000.5 and gives 2000; (-3 + 0) / 2 is -1.5 and gives -2, so halves
        // round down, not towards zero.
        ASSERT_EQ(2000, out[i]);
        ASSERT_EQ(-2, out[i + 1]);
      }
    }
  }
}

TEST(AudioMuxFilterTest, SixChannelsTakeTheCentreFromTheLayout) {
  std::vector<std::int16_t> pcm;
  for (int i = 0; i < 5000; ++i) pcm.insert(pcm.end(), {10000, 8000, 30000, 500, 600, 700});
  const std::vector<std::int16_t> stereo = run(6, 2, AV_CH_LAYOUT_5POINT1, pcm, 1 << 30, 4096);
  ASSERT_EQ(10000u, stereo.size());
  // Front plus half the centre: 10000 + 30000 / 2 on the left, 8000 + 15000 on the right. The last
  // three channels add nothing.
  EXPECT_EQ(25000, stereo[0]);
  EXPECT_EQ(23000, stereo[1]);
  EXPECT_EQ(23000, stereo.back());
  const std::vector<std::int16_t> mono = run(6, 1, AV_CH_LAYOUT_5POINT1, pcm, 1 << 30, 4096);
  ASSERT_EQ(5000u, mono.size());
  // The mean of the two stereo results, (25000 + 23000) / 2.
  EXPECT_EQ(24000, mono[0]);
}

}  // namespace
}  // namespace core2
