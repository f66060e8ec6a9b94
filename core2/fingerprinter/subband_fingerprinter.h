// SubbandFingerprinter: the per-frame step of audio fingerprinting. Frames
// of 2048 mono float samples at 5512.5 Hz (one every 64 samples) go in; one
// 32-bit sub-fingerprint and its reliability mask per frame go out to the
// callback.
//
// This is the interface the playback fingerprinter filter and the
// fingerprint renderer feed. The band analysis itself (Hann window, 2048-
// point FFT, 33 band energies, decisions, mask) is not written
// yet: until it lands process_frame reports nothing and answers -1, so every
// fingerprint stays empty, which callers treat as a failed run.
//
// process_frame and reset are virtual so that tests can stand a recording
// fingerprinter in its place and see exactly what is fed to it.
//
// Thread safety: none; a fingerprinter belongs to one filter, used under
// that filter's lock.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_

#include "fingerprinter/fp_processor.h"

namespace core2 {

class SubbandFingerprinter {
 public:
  // Samples per analysed frame and the step between frames.
  static constexpr int kFrameLength = 2048;
  static constexpr int kFrameStep = 64;
  // Bands compared per frame: 33 energies give 32 decisions.
  static constexpr int kBands = 33;

  // `callback` (not owned) receives every (bits, mask) pair; both users pass
  // (their collector, true, 300, 2000).
  SubbandFingerprinter(FPProcessor* callback, bool mask_enabled, int f_min, int f_max);
  virtual ~SubbandFingerprinter() = default;

  SubbandFingerprinter(const SubbandFingerprinter&) = delete;
  SubbandFingerprinter& operator=(const SubbandFingerprinter&) = delete;

  // Analyses kFrameLength samples (not modified); answers the callback's
  // answer.
  virtual int process_frame(const float* frame);
  // Forgets the previous frame: the next frame is compared with silence.
  virtual void reset();

  FPProcessor* callback() const { return callback_; }
  bool mask_enabled() const { return mask_enabled_; }
  int f_min() const { return f_min_; }
  int f_max() const { return f_max_; }

 private:
  FPProcessor* callback_;
  int f_min_;
  int f_max_;
  float previous_[kBands];
  bool mask_enabled_;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_
