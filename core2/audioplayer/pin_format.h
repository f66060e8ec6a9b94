// pin_format: what a pin carries, and the rule by which two pins may be
// joined. Every filter of the player creates PCM pins (kind 2): interleaved
// signed 16-bit little-endian samples at a rate and a channel count.
//
// A plain value, copied into every pin; no thread concerns.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_PIN_FORMAT_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_PIN_FORMAT_H_

#include <cstdint>

namespace core2 {

struct pin_format {
  // Kinds of stream a pin can carry.
  static constexpr std::int32_t kTagged = 1;  // compared by its tag only
  static constexpr std::int32_t kPcm = 2;     // interleaved signed 16-bit PCM
  // Rate, channels or bits that accept any value of the peer.
  static constexpr std::int32_t kAny = -1;

  std::int32_t kind = 0;
  std::int32_t rate = kAny;      // samples per second per channel
  std::int32_t channels = kAny;  // channel count
  std::int32_t bits = kAny;      // bits per sample; 16 for every PCM pin
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t tag = 0;  // only for kTagged; 0 accepts any tag

  // The format of a 16-bit PCM pin.
  static pin_format pcm(std::int32_t rate, std::int32_t channels) {
    pin_format f;
    f.kind = kPcm;
    f.rate = rate;
    f.channels = channels;
    f.bits = 16;
    return f;
  }

  // True when a pin of this format may be joined to a pin of `other`: the
  // kinds are equal and, for PCM, rate, channels and bits each match or one
  // side accepts any; for tagged streams the tags match or one is 0. Equal
  // kinds other than these two never match.
  bool compatible(const pin_format& other) const;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_PIN_FORMAT_H_
