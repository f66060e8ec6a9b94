/*
 * Mixes interleaved 16-bit frames down to stereo or mono; the six-channel routines take the front
 * positions that six_channel_layout_from_mask works out from a channel mask.
 */
#include "audioplayer/downmix.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audioplayer/saturate.h"

namespace core2 {
namespace {

int index_in_mask(std::uint64_t mask, std::uint64_t channel) {
  if ((mask & channel) == 0) return -1;
  // The set bits below the channel's own bit count the channels before it: in mask 0x3F the
  // centre, 0x4, has two of them, so its index is 2.
  return __builtin_popcountll(mask & (channel - 1));
}

}  // namespace

six_channel_layout six_channel_layout_from_mask(std::uint64_t mask) {
  six_channel_layout layout;
  if (__builtin_popcountll(mask) != 6) return layout;
  const int left = index_in_mask(mask, AV_CH_FRONT_LEFT);
  const int right = index_in_mask(mask, AV_CH_FRONT_RIGHT);
  if (left < 0 || right < 0) return layout;
  layout.left = left;
  layout.right = right;
  layout.centre = index_in_mask(mask, AV_CH_FRONT_CENTER);
  return layout;
}

void downmix_stereo_to_mono(const std::int16_t* in, int frames, std::int16_t* out) {
  // Halving the int sum always fits 16 bits: 32767 twice is 65534, then 32767.
  for (int i = 0; i < frames; ++i, in += 2)
    out[i] = static_cast<std::int16_t>((in[0] + in[1]) >> 1);
}

void downmix_six_to_stereo(const std::int16_t* in, int frames, const six_channel_layout& layout,
                           std::int16_t* out) {
  for (int i = 0; i < frames; ++i, in += 6, out += 2) {
    const int c = layout.centre < 0 ? 0 : in[layout.centre] >> 1;
    out[0] = saturate16(in[layout.left] + c);
    out[1] = saturate16(in[layout.right] + c);
  }
}

void downmix_six_to_mono(const std::int16_t* in, int frames, const six_channel_layout& layout,
                         std::int16_t* out) {
  for (int i = 0; i < frames; ++i, in += 6) {
    const int c = layout.centre < 0 ? 0 : in[layout.centre] >> 1;
    // Front samples of 30000 with a centre of 20000 give 20000 + 20000, beyond 16 bits, hence
    // saturate16.
    out[i] = saturate16(((in[layout.left] + c) >> 1) + ((in[layout.right] + c) >> 1));
  }
}

}  // namespace core2
