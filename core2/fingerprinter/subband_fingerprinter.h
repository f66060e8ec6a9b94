// SubbandFingerprinter: the per-frame step of audio fingerprinting. Frames
// of 2048 mono float samples at 5512.5 Hz (one every 64 samples) go in; one
// 32-bit sub-fingerprint and its reliability mask per frame go out to the
// callback.
//
// Each frame is windowed (Hann over 2047 intervals), transformed by a
// 2048-point real FFT, and its power spectrum summed into 33 bands spaced
// logarithmically from f_min to f_max, partial bins at the band ends
// weighted. Bit m of the word is set when the energy difference of bands m
// and m + 1 grew since the previous frame; the mask marks the ten decisions
// closest to zero. Words from played songs are stored by the web service
// and compared with words from recordings, so every rounding point, the
// window's divisor and the weight of the upper partial bin (the share of
// that bin above the band edge) are part of the protocol and must not
// change.
//
// process_frame and reset are virtual so that tests can stand a recording
// fingerprinter in its place and see exactly what is fed to it.
//
// Thread safety: none; a fingerprinter belongs to one filter, used under
// that filter's lock.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_

#include <cstdint>

#include "fingerprinter/fp_processor.h"
#include "fingerprinter/real_fft.h"

namespace core2 {

class SubbandFingerprinter {
 public:
  // Samples per analysed frame and the step between frames.
  static constexpr int kFrameLength = 2048;
  static constexpr int kFrameStep = 64;
  // Bands compared per frame: 33 energies give 32 decisions.
  static constexpr int kBands = 33;
  static constexpr int kBits = kBands - 1;
  // Decisions marked unreliable in each mask.
  static constexpr int kMaskedBits = 10;
  // The rate the frames are sampled at.
  static constexpr double kSampleRate = 5512.5;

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

  // The upper edge of band m in Hz (band 0 starts at f_min).
  double edge(int m) const { return edges_[m]; }
  // The fractional FFT bin positions of band m's lower and upper edges.
  float lower_bin(int m) const { return lower_bin_[m]; }
  float upper_bin(int m) const { return upper_bin_[m]; }
  // A frequency in Hz (taken as a float) as a fractional bin position.
  static float bin_position(double hz);
  // The energy of the band between bin positions x_lo and x_hi of a power
  // spectrum: the whole bins from x_lo's up to x_hi's, less the part of the
  // lowest bin below x_lo, plus the highest bin weighted by its share above
  // x_hi.
  static float band_energy(const float* power, float x_lo, float x_hi);

 private:
  FPProcessor* callback_;
  RealFft fft_;
  float window_[kFrameLength];
  int f_min_;
  int f_max_;
  double edges_[kBands];
  float lower_bin_[kBands];
  float upper_bin_[kBands];
  float energies_[kBands];
  float previous_[kBands];
  float differences_[kBits];
  bool mask_enabled_;
  float frame_[kFrameLength];
  float spectrum_[kFrameLength];
  float power_[kFrameLength / 2];
  int first_bin_;  // the power bins the bands read
  int last_bin_;
  int bit_position_[kBits];
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_SUBBAND_FINGERPRINTER_H_
