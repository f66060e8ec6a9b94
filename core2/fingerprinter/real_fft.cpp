#include "fingerprinter/real_fft.h"

#include <cmath>
#include <utility>

#include "utils/assertion.h"

#if defined(__SSE2__) && !defined(HARMOVANTA_SCALAR_FFT)
#include <emmintrin.h>
#endif

namespace core2 {

// The transform is a radix-2 decimation in time that keeps every partial
// result in half-complex form: a block of n points holds Re(Y_0 ... Y_n/2)
// followed by Im(Y_1 ... Y_n/2-1). Two blocks E (even samples) and O (odd
// samples) of n points combine into one of 2n points by
//   Z_k = E_k + W^k O_k,  Z_n-k = conj(E_k - W^k O_k),  W = exp(-i pi / n).

RealFft::RealFft(int length) : length_(length), bits_(0), half_sqrt2_(0) {
  HV_ASSERT(length >= 2 && (length & (length - 1)) == 0);
  while ((1 << bits_) < length) ++bits_;

  bit_reversal_.assign(length, 0);
  int reversed = 0;
  for (int i = 1; i < length; ++i) {
    int bit = length >> 1;
    reversed ^= bit;
    while ((reversed & bit) == 0) {
      bit >>= 1;
      reversed ^= bit;
    }
    bit_reversal_[i] = reversed;
  }

  const double pi = 4.0 * std::atan(1.0);
  for (int level = 3; level < bits_; ++level) {
    const int count = 1 << (level - 1);
    for (int i = 0; i < count; ++i) {
      cosines_.push_back(static_cast<float>(std::cos(i * pi / (1 << level))));
    }
  }
  half_sqrt2_ = static_cast<float>(std::sqrt(2.0) * 0.5);
  if (bits_ > 2) buffer_.assign(length, 0.0f);
}

void RealFft::forward(const float* input, float* output) {
  const float* x = input;
  if (length_ == 2) {
    output[0] = x[0] + x[1];
    output[1] = x[0] - x[1];
    return;
  }
  if (length_ == 4) {
    const float a = x[0], b = x[1], c = x[2], d = x[3];
    output[0] = (a + c) + (b + d);
    output[1] = a - c;
    output[2] = (a + c) - (b + d);
    output[3] = d - b;
    return;
  }

  // bits - 1 passes alternate between the two arrays; start so that the
  // last one writes the output.
  float* to = (bits_ & 1) ? buffer_.data() : output;
  float* other = (bits_ & 1) ? output : buffer_.data();

  // Passes 1 and 2: length-4 transforms of the bit-reversed inputs.
  const int* br = bit_reversal_.data();
  for (int i = 0; i < length_; i += 4) {
    const float a = x[br[i]], b = x[br[i + 1]], c = x[br[i + 2]], d = x[br[i + 3]];
    const float e0 = a + b, o0 = c + d;
    to[i] = e0 + o0;
    to[i + 1] = a - b;
    to[i + 2] = e0 - o0;
    to[i + 3] = d - c;
  }
  std::swap(to, other);

  // Pass 3: blocks of 4 into blocks of 8; the only twiddle is pi / 4.
  {
    const float* from = other;
    const float h = half_sqrt2_;
    for (int i = 0; i < length_; i += 8) {
      const float* e = from + i;
      const float* o = from + i + 4;
      float* d = to + i;
      d[0] = e[0] + o[0];
      d[4] = e[0] - o[0];
      d[2] = e[2];
      d[6] = -o[2];
      const float tr = h * (o[1] + o[3]);
      const float ti = h * (o[3] - o[1]);
      d[1] = e[1] + tr;
      d[3] = e[1] - tr;
      d[5] = e[3] + ti;
      d[7] = ti - e[3];
    }
  }
  std::swap(to, other);

  for (int level = 3; level < bits_; ++level) {
    combine(other, to, 1 << level);
    std::swap(to, other);
  }
}

void RealFft::combine(const float* from, float* to, int n) const {
  const int h = n / 2;
  const float* table = cosines_.data() + (h - 4);
  for (int base = 0; base < length_; base += 2 * n) {
    const float* e = from + base;
    const float* o = e + n;
    float* d = to + base;
    d[0] = e[0] + o[0];
    d[n] = e[0] - o[0];
    d[h] = e[h];
    d[n + h] = -o[h];
    int k = 1;
#if defined(__SSE2__) && !defined(HARMOVANTA_SCALAR_FFT)
    // Four k at a time: the same multiplies and additions as below, so the
    // results are the same to the bit; the mirrored half runs backwards.
    const auto reverse = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    for (; k + 3 < h; k += 4) {
      const __m128 c = _mm_loadu_ps(table + k);
      const __m128 s = reverse(_mm_loadu_ps(table + h - k - 3));
      const __m128 ore = _mm_loadu_ps(o + k);
      const __m128 oim = _mm_loadu_ps(o + h + k);
      const __m128 ere = _mm_loadu_ps(e + k);
      const __m128 eim = _mm_loadu_ps(e + h + k);
      const __m128 tr = _mm_add_ps(_mm_mul_ps(c, ore), _mm_mul_ps(s, oim));
      const __m128 ti = _mm_sub_ps(_mm_mul_ps(c, oim), _mm_mul_ps(s, ore));
      _mm_storeu_ps(d + k, _mm_add_ps(ere, tr));
      _mm_storeu_ps(d + n - k - 3, reverse(_mm_sub_ps(ere, tr)));
      _mm_storeu_ps(d + n + k, _mm_add_ps(eim, ti));
      _mm_storeu_ps(d + 2 * n - k - 3, reverse(_mm_sub_ps(ti, eim)));
    }
#endif
    for (; k < h; ++k) {
      const float c = table[k];
      const float s = table[h - k];
      const float tr = c * o[k] + s * o[h + k];
      const float ti = c * o[h + k] - s * o[k];
      d[k] = e[k] + tr;
      d[n - k] = e[k] - tr;
      d[n + k] = e[h + k] + ti;
      d[2 * n - k] = ti - e[h + k];
    }
  }
}

}  // namespace core2
