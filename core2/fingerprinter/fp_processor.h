// FPProcessor: where a sub-band fingerprinter delivers its results, one
// (bits, mask) pair of 32-bit words per analysed frame. FPCreator (the
// playback engine's collector) is the implementation the player uses.
//
// Thread safety: an implementation is called on the thread that runs its
// fingerprinter.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_FP_PROCESSOR_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_FP_PROCESSOR_H_

#include <cstdint>

namespace core2 {

class FPProcessor {
 public:
  virtual ~FPProcessor() = default;
  // One sub-fingerprint: bit m is the decision for band pair m; mask marks
  // the ten least reliable bits. Answers what the fingerprinter's
  // process_frame answers.
  virtual int process_subfingerprint(std::uint32_t bits, std::uint32_t mask) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_FP_PROCESSOR_H_
