// recording_fingerprinter: a SubbandFingerprinter for tests that keeps a
// copy of every frame it is fed and the number of resets, and reports one
// sub-fingerprint per frame (bits = the frame's number since the last
// reset, mask 0) to its callback, so that a collector fills as it would
// with the real analysis.
//
// Thread safety: none, like the fingerprinter it stands for.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_TESTING_RECORDING_FINGERPRINTER_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_TESTING_RECORDING_FINGERPRINTER_H_

#include <cstdint>
#include <vector>

#include "fingerprinter/subband_fingerprinter.h"

namespace core2 {
namespace testing {

class recording_fingerprinter : public SubbandFingerprinter {
 public:
  recording_fingerprinter(FPProcessor* callback, bool mask_enabled, int f_min, int f_max)
      : SubbandFingerprinter(callback, mask_enabled, f_min, f_max) {}

  int process_frame(const float* frame) override {
    frames.emplace_back(frame, frame + kFrameLength);
    return callback()->process_subfingerprint(since_reset++, 0);
  }

  void reset() override {
    SubbandFingerprinter::reset();
    ++resets;
    since_reset = 0;
  }

  std::vector<std::vector<float>> frames;
  int resets = 0;
  std::uint32_t since_reset = 0;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_TESTING_RECORDING_FINGERPRINTER_H_
