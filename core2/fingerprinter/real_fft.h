// RealFft: the forward FFT of a real signal whose length is a power of two
// (the fingerprinter uses 2048 points), in single precision, with its bit-
// reversal and cosine tables computed once at construction.
//
// Output layout for a length N: output[k] = Re(X_k) for k = 0 ... N/2, and
// output[N/2 + k] = Im(X_k) for k = 1 ... N/2 - 1, where X is the unscaled
// transform X_k = sum_n x_n exp(-2 pi i k n / N). The other half of the
// spectrum is the conjugate mirror and is not stored.
//
// Thread safety: forward uses a work buffer owned by the object, so one
// thread at a time per RealFft.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_REAL_FFT_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_REAL_FFT_H_

#include <vector>

namespace core2 {

class RealFft {
 public:
  // `length` is a power of two, at least 2.
  explicit RealFft(int length);

  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // Transforms `length` floats of `input` (not modified) into `output`
  // (length floats, laid out as above). The two may not overlap.
  void forward(const float* input, float* output);

  int length() const { return length_; }

 private:
  // Combines pairs of half-complex blocks of `half` points from `from`
  // into blocks of 2 * half points in `to`.
  void combine(const float* from, float* to, int half) const;

  int length_;
  int bits_;
  std::vector<int> bit_reversal_;
  // For each level L = 3 ... bits - 1: cos(i * pi / 2^L), i < 2^(L-1),
  // starting at 2^(L-1) - 4.
  std::vector<float> cosines_;
  float half_sqrt2_;
  std::vector<float> buffer_;  // work buffer of the ping-pong passes
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_REAL_FFT_H_
