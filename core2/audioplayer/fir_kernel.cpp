#include "audioplayer/fir_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "audioplayer/pin.h"
#include "audioplayer/saturate.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

constexpr int kTimeBits = 15;  // time counts 1/32768 frames
constexpr std::int64_t kOne = std::int64_t{1} << kTimeBits;
constexpr std::int64_t kPhaseMask = kOne - 1;
constexpr int kMaxInputFrames = 262144;
constexpr int kMaxCachedPhases = 64;
// Down-sampling reads its taps at scattered table positions, which costs
// more than reading them from memory: its taps are kept for up to this many
// bytes.
constexpr std::size_t kMaxCachedDownBytes = 4 << 20;

// The hot loops below are built twice, for AVX2 and for the baseline
// instruction set, and chosen at run time by this flag (not by ifunc
// resolvers, which run before the sanitizers' runtimes are ready).
#if defined(__x86_64__) || defined(__i386__)
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#define HV_TARGET_AVX2 __attribute__((target("avx2")))
#else
const bool kHasAvx2 = false;
#define HV_TARGET_AVX2
#endif
#define HV_INLINE inline __attribute__((always_inline))

// out[k] = imp[k] + delta[k] x a / 128 for k < n.
HV_INLINE void interpolate_row_body(const std::int16_t* imp, const std::int16_t* delta, int a,
                                    int n, std::int16_t* out) {
  for (int k = 0; k < n; ++k) out[k] = static_cast<std::int16_t>(imp[k] + ((delta[k] * a) >> 7));
}

// Sum of the products of n coefficients with n samples, each rounded from
// Q14 (adding half when bit 13 is set is adding 8192 before the shift).
HV_INLINE std::int32_t tap_sum_body(const std::int16_t* c, const std::int16_t* x, int n) {
  std::int32_t v = 0;
  for (int k = 0; k < n; ++k) {
    const std::int32_t t = static_cast<std::int32_t>(c[k]) * x[k];
    v += (t + (1 << 13)) >> 14;
  }
  return v;
}

// The same for two channels at once, sharing the coefficient loads.
HV_INLINE void tap_sum2_body(const std::int16_t* c, const std::int16_t* x0, const std::int16_t* x1,
                             int n, std::int32_t* v) {
  std::int32_t v0 = 0;
  std::int32_t v1 = 0;
  for (int k = 0; k < n; ++k) {
    const std::int32_t t0 = static_cast<std::int32_t>(c[k]) * x0[k];
    const std::int32_t t1 = static_cast<std::int32_t>(c[k]) * x1[k];
    v0 += (t0 + (1 << 13)) >> 14;
    v1 += (t1 + (1 << 13)) >> 14;
  }
  v[0] = v0;
  v[1] = v1;
}

HV_TARGET_AVX2 void interpolate_row_avx2(const std::int16_t* imp, const std::int16_t* delta, int a,
                                         int n, std::int16_t* out) {
  interpolate_row_body(imp, delta, a, n, out);
}
void interpolate_row_plain(const std::int16_t* imp, const std::int16_t* delta, int a, int n,
                           std::int16_t* out) {
  interpolate_row_body(imp, delta, a, n, out);
}
HV_TARGET_AVX2 std::int32_t tap_sum_avx2(const std::int16_t* c, const std::int16_t* x, int n) {
  return tap_sum_body(c, x, n);
}
std::int32_t tap_sum_plain(const std::int16_t* c, const std::int16_t* x, int n) {
  return tap_sum_body(c, x, n);
}
HV_TARGET_AVX2 void tap_sum2_avx2(const std::int16_t* c, const std::int16_t* x0,
                                  const std::int16_t* x1, int n, std::int32_t* v) {
  tap_sum2_body(c, x0, x1, n, v);
}
void tap_sum2_plain(const std::int16_t* c, const std::int16_t* x0, const std::int16_t* x1, int n,
                    std::int32_t* v) {
  tap_sum2_body(c, x0, x1, n, v);
}

void interpolate_row(const std::int16_t* imp, const std::int16_t* delta, int a, int n,
                     std::int16_t* out) {
  if (kHasAvx2) {
    interpolate_row_avx2(imp, delta, a, n, out);
  } else {
    interpolate_row_plain(imp, delta, a, n, out);
  }
}
std::int32_t tap_sum(const std::int16_t* c, const std::int16_t* x, int n) {
  return kHasAvx2 ? tap_sum_avx2(c, x, n) : tap_sum_plain(c, x, n);
}
void tap_sum2(const std::int16_t* c, const std::int16_t* x0, const std::int16_t* x1, int n,
              std::int32_t* v) {
  if (kHasAvx2) {
    tap_sum2_avx2(c, x0, x1, n, v);
  } else {
    tap_sum2_plain(c, x0, x1, n, v);
  }
}

}  // namespace

CBaseFIRFilter::CBaseFIRFilter(double factor, Pin* input, int channels, int block)
    : channels_(channels), factor_(factor), input_(input), block_(block), xsize_(0) {
  // Refused ratios keep an empty buffer; init() then fails.
  if (channels > 0 && factor > 0 && std::isfinite(factor)) {
    const double size = block / factor - 2;
    if (size >= 1 && size <= kMaxInputFrames) xsize_ = static_cast<int>(size);
  }
  x_.assign(static_cast<std::size_t>(xsize_) * std::max(channels, 0), 0);
}

bool CBaseFIRFilter::reset_state(int xoff) {
  std::fill(x_.begin(), x_.end(), 0);
  xoff_ = xoff;
  xread_bytes_ = static_cast<std::int64_t>(xoff) * 2 * channels_;
  xp_ = xoff;
  time_ = xoff * kOne;
  nx_ = xsize_ - 2 * xoff;
  ended_ = false;
  return xsize_ > 0 && nx_ > 0;
}

bool CBaseFIRFilter::read_input() {
  if (ended_) return false;
  const std::int64_t capacity = static_cast<std::int64_t>(xsize_) * 2 * channels_;
  char* bytes = reinterpret_cast<char*>(x_.data());
  while (xread_bytes_ < capacity) {
    const int wanted = static_cast<int>(capacity - xread_bytes_);
    const std::size_t got = input_->read(bytes + xread_bytes_, static_cast<std::size_t>(wanted));
    if (got == 0) return false;
    xread_bytes_ += std::min<std::int64_t>(static_cast<std::int64_t>(got), wanted);
  }
  return true;
}

int CBaseFIRFilter::process(std::int16_t* output) {
  if (nx_ <= 0) return 0;
  const int frame_bytes = 2 * channels_;
  if (!read_input() && !ended_) {
    ended_ = true;
    // Silence behind the last whole frame, so the final outputs never see
    // old samples.
    const std::int64_t data_end = xread_bytes_ / frame_bytes * frame_bytes;
    std::memset(reinterpret_cast<char*>(x_.data()) + data_end, 0,
                x_.size() * 2 - static_cast<std::size_t>(data_end));
    xread_bytes_ = data_end;
  }
  int nx = nx_;
  if (ended_) {
    const int remaining = static_cast<int>(xread_bytes_ / frame_bytes) - xoff_;
    if (remaining < nx) nx = remaining;
    if (nx <= 0) return 0;
  }

  const std::int64_t start = time_;
  const std::int64_t end = start + nx * kOne;
  const int frames = src_block(time_, end, output);
  HV_ASSERT(frames <= block_);

  time_ -= nx * kOne;
  xp_ += nx;
  const std::int64_t creep = (time_ >> kTimeBits) - xoff_;
  if (creep != 0) {
    time_ -= creep * kOne;
    xp_ += static_cast<int>(creep);
  }
  // Keep the frames from Xp - Xoff on as the next block's history.
  const std::int64_t shift = static_cast<std::int64_t>(xp_ - xoff_) * frame_bytes;
  char* bytes = reinterpret_cast<char*>(x_.data());
  const std::int64_t total = static_cast<std::int64_t>(x_.size()) * 2;
  const std::int64_t kept = std::max<std::int64_t>(total - shift, 0);
  std::memmove(bytes, bytes + std::min(shift, total), static_cast<std::size_t>(kept));
  std::memset(bytes + kept, 0, static_cast<std::size_t>(total - kept));
  xread_bytes_ = std::max<std::int64_t>(xread_bytes_ - shift, 0);
  xp_ = xoff_;
  return frames;
}

std::int16_t CBaseFIRFilter::scale_to_short(std::int64_t v, int bits) {
  const std::int64_t r = (v + (std::int64_t{1} << (bits - 1))) >> bits;
  return saturate16(static_cast<int>(std::clamp<std::int64_t>(r, -65536, 65536)));
}

bool CLinearFilter::init() { return reset_state(10); }

int CLinearFilter::src_block(std::int64_t& time, std::int64_t end, std::int16_t* output) {
  const std::int64_t dt = static_cast<std::int64_t>(kOne / factor_ + 0.5);
  const int channels = channels_;
  int frames = 0;
  for (; time < end; time += dt, ++frames, output += channels) {
    const std::int64_t ph = time & kPhaseMask;
    const std::int16_t* s = x() + (time >> kTimeBits) * channels;
    for (int c = 0; c < channels; ++c) {
      output[c] = scale_to_short((kOne - ph) * s[c] + ph * s[channels + c], kTimeBits);
    }
  }
  return frames;
}

bool CBaseKaiserFilter::init() {
  const int xoff = static_cast<int>((table_.nmult + 1) / 2 * std::max(1.0, 1.0 / factor_) + 10);
  lp_scl_ = table_.scale;
  if (factor_ < 1) lp_scl_ = static_cast<int>(factor_ * lp_scl_ + 0.5);
  // A wing has at most Nwing / dhb * 128 + 1 taps.
  const int most = static_cast<int>(table_.nwing / std::min(256.0, factor_ * 256)) + 2;
  taps_.assign(2 * most, 0);
  planar_.assign(static_cast<std::size_t>(std::max(xsize(), 0)) * channels_, 0);
  // Time starts on a whole frame and moves by dt, so the phases met are the
  // multiples of gcd(dt, 32768); keep their taps when there are few, or
  // when down-sampling would otherwise gather them. The ratio never changes,
  // so a reset (every seek) keeps them.
  if (phase_step_ == 0 && cached_counts_.empty()) {
    const std::int64_t dt = static_cast<std::int64_t>(kOne / factor_ + 0.5);
    const int step = static_cast<int>(std::gcd<std::int64_t>(dt, kOne));
    const int phases = static_cast<int>(kOne / step);
    const std::size_t bytes = static_cast<std::size_t>(phases) * taps_.size() * 2;
    if (phases <= kMaxCachedPhases || (factor_ < 1 && bytes <= kMaxCachedDownBytes)) {
      cached_taps_.assign(static_cast<std::size_t>(phases) * taps_.size(), 0);
      cached_counts_.resize(phases);
      for (int i = 0; i < phases; ++i) {
        phase_taps(i * step, &cached_taps_[i * taps_.size()], &cached_counts_[i].first,
                   &cached_counts_[i].second);
      }
      phase_step_ = step;
    }
  }
  return reset_state(xoff);
}

int CBaseKaiserFilter::filter_up(int ph, bool right, std::int16_t* coefficients) const {
  const int per_phase = table_.per_phase;
  const int p = ph >> 7;
  const int a = ph & 127;
  // Entries p + 256 k below Nwing (below Nwing - 1 on the right), from k = 1
  // on the right at phase 0.
  int first = 0;
  int last = per_phase;
  if (right) {
    if (ph == 0) first = 1;
    if (p + 256 * (per_phase - 1) >= table_.nwing - 1) last = per_phase - 1;
  }
  // The left wing is read farthest first from the reversed table (all
  // per_phase entries), so both loops run forward.
  const std::size_t row = static_cast<std::size_t>(p) * per_phase;
  const std::int16_t* imp =
      right ? &table_.imp_by_phase[row + first] : &table_.imp_by_phase_reversed[row];
  const std::int16_t* delta =
      right ? &table_.delta_by_phase[row + first] : &table_.delta_by_phase_reversed[row];
  const int n = last - first;
  interpolate_row(imp, delta, a, n, coefficients);
  return n;
}

#ifdef __SSE2__
namespace {

// Eight interpolated taps at a time, from table positions at, at + step ...
// (the entries gathered in one instruction); answers how many of the n taps
// it wrote (a multiple of 8).
HV_TARGET_AVX2 int interpolate_taps_avx2(const std::int32_t* packed, std::int32_t at,
                                         std::int32_t step, int n, std::int16_t* out) {
  const __m256i mask7 = _mm256_set1_epi32(127);
  const __m256i offsets =
      _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int k = 0;
  for (; k + 8 <= n; k += 8, at += 8 * step) {
    const __m256i pos = _mm256_add_epi32(_mm256_set1_epi32(at), offsets);
    const __m256i entry =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(packed), _mm256_srai_epi32(pos, 7), 4);
    const __m256i low = _mm256_srai_epi32(_mm256_slli_epi32(entry, 16), 16);
    const __m256i diff = _mm256_srai_epi32(entry, 16);
    const __m256i frac = _mm256_and_si256(pos, mask7);
    const __m256i coefficient =
        _mm256_add_epi32(low, _mm256_srai_epi32(_mm256_madd_epi16(diff, frac), 7));
    // packs works within 128-bit halves: gather the two low quarters.
    const __m256i packed16 =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(coefficient, coefficient), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed16));
  }
  return k;
}

}  // namespace
#endif

int CBaseKaiserFilter::filter_ud(int ph, bool right, int dhb, std::int16_t* coefficients) const {
  const std::int32_t* packed = table_.packed.data();
  std::int32_t ho = (ph * dhb) >> 15;
  int end = table_.nwing;
  if (right) {
    end = table_.nwing - 1;
    if (ph == 0) ho += dhb;
  }
  // Taps while (ho + k dhb) >> 7 < end.
  const std::int32_t limit = end << 7;
  const int n = ho < limit ? (limit - ho + dhb - 1) / dhb : 0;
  // Walk the positions in the order they are written: the left wing
  // farthest first.
  std::int32_t at = right ? ho : ho + (n - 1) * dhb;
  const std::int32_t step = right ? dhb : -dhb;
  int k = 0;
#ifdef __SSE2__
  if (kHasAvx2) k = interpolate_taps_avx2(packed, at, step, n, coefficients);
  at += k * step;
  // Four at a time: the entries are fetched one by one, the interpolation
  // runs on all four (the difference times the 7-bit fraction fits 32 bits).
  const __m128i mask7 = _mm_set1_epi32(127);
  for (; k + 4 <= n; k += 4, at += 4 * step) {
    const __m128i pos = _mm_setr_epi32(at, at + step, at + 2 * step, at + 3 * step);
    const __m128i entry =
        _mm_setr_epi32(packed[at >> 7], packed[(at + step) >> 7], packed[(at + 2 * step) >> 7],
                       packed[(at + 3 * step) >> 7]);
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(entry, 16), 16);
    const __m128i diff = _mm_srai_epi32(entry, 16);
    const __m128i frac = _mm_and_si128(pos, mask7);
    const __m128i coefficient = _mm_add_epi32(low, _mm_srai_epi32(_mm_madd_epi16(diff, frac), 7));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(coefficients + k),
                     _mm_packs_epi32(coefficient, coefficient));
  }
#endif
  for (; k < n; ++k, at += step) {
    const std::int32_t entry = packed[at >> 7];
    coefficients[k] = static_cast<std::int16_t>(static_cast<std::int16_t>(entry) +
                                                (((entry >> 16) * (at & 127)) >> 7));
  }
  return n;
}

void CBaseKaiserFilter::phase_taps(int ph, std::int16_t* taps, int* nl, int* nr) const {
  const int ph_right = (kOne - ph) & kPhaseMask;
  if (factor_ >= 1) {
    *nl = filter_up(ph, false, taps);
    *nr = filter_up(ph_right, true, taps + *nl);
  } else {
    const int dhb = static_cast<std::int16_t>(std::min(256.0, factor_ * 256) * 128 + 0.5);
    *nl = filter_ud(ph, false, dhb, taps);
    *nr = filter_ud(ph_right, true, dhb, taps + *nl);
  }
}

int CBaseKaiserFilter::src_block(std::int64_t& time, std::int64_t end, std::int16_t* output) {
  const int channels = channels_;
  const int size = xsize();
  // One channel after the other, so that the samples under the taps lie
  // side by side.
  const std::int16_t* planar = x();
  if (channels > 1) {
    for (int c = 0; c < channels; ++c) {
      std::int16_t* to = &planar_[static_cast<std::size_t>(c) * size];
      const std::int16_t* from = x() + c;
      for (int i = 0; i < size; ++i) to[i] = from[i * channels];
    }
    planar = planar_.data();
  }
  const std::int64_t dt = static_cast<std::int64_t>(kOne / factor_ + 0.5);
  int frames = 0;
  for (; time < end; time += dt, ++frames, output += channels) {
    const std::int64_t frame = time >> kTimeBits;
    const int ph = static_cast<int>(time & kPhaseMask);
    // The left wing reversed, then the right wing: taps[0 .. nl + nr) meet
    // the samples frame - nl + 1 .. frame + nr in order.
    const std::int16_t* taps = taps_.data();
    int nl, nr;
    if (phase_step_ != 0) {
      const int i = ph / phase_step_;
      HV_ASSERT(i * phase_step_ == ph);
      taps = &cached_taps_[i * taps_.size()];
      nl = cached_counts_[i].first;
      nr = cached_counts_[i].second;
    } else {
      phase_taps(ph, taps_.data(), &nl, &nr);
    }
    const std::int16_t* s = planar + frame - nl + 1;
    int c = 0;
    for (; c + 2 <= channels; c += 2) {
      std::int32_t v[2];
      tap_sum2(taps, s + static_cast<std::size_t>(c) * size,
               s + static_cast<std::size_t>(c + 1) * size, nl + nr, v);
      output[c] = scale_to_short(static_cast<std::int64_t>(v[0] >> 2) * lp_scl_, 13);
      output[c + 1] = scale_to_short(static_cast<std::int64_t>(v[1] >> 2) * lp_scl_, 13);
    }
    if (c < channels) {
      const std::int32_t v = tap_sum(taps, s + static_cast<std::size_t>(c) * size, nl + nr);
      output[c] = scale_to_short(static_cast<std::int64_t>(v >> 2) * lp_scl_, 13);
    }
  }
  return frames;
}

}  // namespace core2
