// FPRendererFilter: the sink of a fingerprint graph (FPMediaGraph). Its
// start runs the whole fingerprinting pass on the calling thread: it pulls
// its input one second at a time (at most `limit` reads, -1 = until the
// input ends) through a fingerprint_feed into a fresh sub-band
// fingerprinter, whose words an FPCreator collects. Nothing pulls from it.
//
// Threads: one thread at a time (the fingerprinting thread).
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FP_RENDERER_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FP_RENDERER_FILTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/fp_creator.h"
#include "fingerprinter/subband_fingerprinter.h"

namespace core2 {

class FPRendererFilter : public BaseFilter {
 public:
  // Makes each pass's sub-band fingerprinter over the collector; tests
  // stand a recording one in. By default the real SubbandFingerprinter.
  typedef std::function<std::unique_ptr<SubbandFingerprinter>(FPProcessor* callback)>
      fingerprinter_factory;

  explicit FPRendererFilter(const fingerprinter_factory& make = {}) : _make(make) {}
  ~FPRendererFilter() override { close(); }

  // False for a rate of 0 or a channel count of 0 or above 6; otherwise
  // creates the input pin and sets the limit to -1.
  bool init(int rate, int channels);
  // The number of one-second reads start makes; -1 = until the input ends.
  void set_limit(std::int64_t limit) { _limit = limit; }
  // The fingerprinting pass; false (nothing collected) without an input pin
  // or for a rate the resampler cannot convert.
  bool start() override;
  std::size_t process(void* buffer, std::size_t bytes) override;
  // Removes the pin and clears the collected words.
  void close() override;
  int type_id() const override { return kFilterFPRenderer; }

  // (first word, 4 x words) of what the last pass collected.
  std::pair<const std::uint32_t*, std::size_t> fingerprint() const {
    return {_creator.words().data(), _creator.words().size() * 4};
  }
  // The reliability masks of the last pass's words, one per word.
  const std::vector<std::uint32_t>& masks() const { return _creator.masks(); }

 private:
  fingerprinter_factory _make;
  int _rate = 0;
  int _channels = 0;
  std::int64_t _limit = -1;
  FPCreator _creator;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FP_RENDERER_FILTER_H_
