// Channel down-mix routines of the channel mux filter, over interleaved
// signed 16-bit frames.
//
// Six-channel audio comes from FFmpeg in its native channel order, which
// for 5.1 is FL FR FC LFE BL BR: the front left, front right and centre are
// found by their place in the stream's channel mask (six_channel_layout),
// not assumed to be the first three samples in some fixed order. The
// surround and LFE channels are dropped.
//
// Pure functions; usable from any thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_DOWNMIX_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_DOWNMIX_H_

#include <cstdint>

namespace core2 {

// Where the three front channels sit in a six-sample frame; centre is -1
// when the layout has no centre channel.
struct six_channel_layout {
  int left = 0;
  int right = 1;
  int centre = 2;
};

// The positions for an FFmpeg channel mask (AV_CH_* bits, native order: a
// channel's index is the number of lower bits set). A mask that is 0, does
// not have six channels or lacks a front left or right gives FFmpeg's
// default six-channel order, 5.1 (FL FR FC LFE BL BR).
six_channel_layout six_channel_layout_from_mask(std::uint64_t mask);

// m = (L + R) >> 1 per frame.
void downmix_stereo_to_mono(const std::int16_t* in, int frames, std::int16_t* out);

// c = centre >> 1; left = saturate16(FL + c), right = saturate16(FR + c).
void downmix_six_to_stereo(const std::int16_t* in, int frames, const six_channel_layout& layout,
                           std::int16_t* out);

// c = centre >> 1; m = saturate16(((FL + c) >> 1) + ((FR + c) >> 1)).
void downmix_six_to_mono(const std::int16_t* in, int frames, const six_channel_layout& layout,
                         std::int16_t* out);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_DOWNMIX_H_
