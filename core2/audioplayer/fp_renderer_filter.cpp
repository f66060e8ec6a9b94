#include "audioplayer/fp_renderer_filter.h"

#include <vector>

#include "audioplayer/fingerprint_feed.h"
#include "utils/assertion.h"

namespace core2 {

bool FPRendererFilter::init(int rate, int channels) {
  if (rate <= 0 || channels <= 0 || channels > 6) return false;
  _rate = rate;
  _channels = channels;
  _limit = -1;
  add_input_pin(pin_format::pcm(rate, channels));
  return true;
}

bool FPRendererFilter::start() {
  InputPin* in = input_pin(0);
  if (in == nullptr || _rate <= 0 || _channels <= 0 || _channels > 6) return false;
  _creator.clear();
  fingerprint_feed feed;
  if (!feed.init(_rate, _channels)) return false;
  std::unique_ptr<SubbandFingerprinter> fingerprinter =
      _make ? _make(&_creator) : std::make_unique<SubbandFingerprinter>(&_creator, true, 300, 2000);
  const std::size_t frame_bytes = static_cast<std::size_t>(_channels) * 2;
  std::vector<std::int16_t> second(static_cast<std::size_t>(_rate) * _channels);
  for (std::int64_t reads = 0; _limit < 0 || reads < _limit; ++reads) {
    // One second, whole: sources answer a packet at a time, and a read may
    // end inside a sample frame; its bytes stay in place for the next read
    // to complete, so the stream never slips out of frame alignment.
    auto* bytes = reinterpret_cast<std::uint8_t*>(second.data());
    std::size_t got = 0;
    while (got < second.size() * 2) {
      const std::size_t n = in->read(bytes + got, second.size() * 2 - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) break;
    feed.feed(second.data(), static_cast<int>(got / frame_bytes), *fingerprinter);
  }
  return true;
}

std::size_t FPRendererFilter::process(void*, std::size_t) {
  HV_ASSERT(0);
  return 0;
}

void FPRendererFilter::close() {
  remove_pins();
  _creator.clear();
  _rate = 0;
  _channels = 0;
}

}  // namespace core2
