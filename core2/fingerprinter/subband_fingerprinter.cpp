#include "fingerprinter/subband_fingerprinter.h"

#include <algorithm>

namespace core2 {

SubbandFingerprinter::SubbandFingerprinter(FPProcessor* callback, bool mask_enabled, int f_min,
                                           int f_max)
    : callback_(callback), f_min_(f_min), f_max_(f_max), mask_enabled_(mask_enabled) {
  reset();
}

int SubbandFingerprinter::process_frame(const float*) {
  // The band analysis is not built yet: nothing is reported.
  return -1;
}

void SubbandFingerprinter::reset() { std::fill(previous_, previous_ + kBands, 0.0f); }

}  // namespace core2
