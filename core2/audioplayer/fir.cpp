#include "audioplayer/fir.h"

#include <algorithm>
#include <cmath>

#include "utils/assertion.h"

namespace core2 {

Fir::Fir(int order) : order_(order), h_(order + 1, 0.0f) {
  HV_ASSERT(order >= 0);
  rebuild_phases();
}

void Fir::set_coefficients(const std::vector<float>& h) {
  HV_ASSERT(static_cast<int>(h.size()) == taps());
  h_ = h;
  rebuild_phases();
}

void Fir::set_factors(int l, int m) {
  HV_ASSERT(l >= 1 && m >= 1);
  l_ = l;
  m_ = m;
  rebuild_phases();
}

void Fir::rebuild_phases() {
  phase_start_.assign(l_, 0);
  phase_count_.assign(l_, 0);
  phase_taps_.clear();
  phase_taps_.reserve(h_.size());
  int most = 0;
  for (int p = 0; p < l_; ++p) {
    phase_start_[p] = static_cast<int>(phase_taps_.size());
    for (int i = p; i <= order_; i += l_) phase_taps_.push_back(h_[i] * static_cast<float>(l_));
    phase_count_[p] = static_cast<int>(phase_taps_.size()) - phase_start_[p];
    most = std::max(most, phase_count_[p]);
  }
  history_ = std::max(most - 1, 0);
  clear_history();
}

void Fir::clear_history() {
  buffer_.assign(history_, 0.0f);
  base_ = -history_;
  inputs_ = 0;
  next_out_ = 0;
}

int Fir::max_output(int count) const {
  // Outputs j with j*M + c <= L*n - 1 for n inputs: about count * L / M,
  // plus one for the phase carried over.
  return static_cast<int>(static_cast<std::int64_t>(count) * l_ / m_) + 2;
}

int Fir::max_flush_output() const { return max_output((order_ / 2) / l_ + 1); }

// Writes every output whose newest needed upsampled index j*M + c is at
// most `last_index`, all its inputs being in the buffer.
int Fir::produce(std::int64_t last_index, float* output) {
  const std::int64_t c = order_ / 2;
  int written = 0;
  for (;;) {
    const std::int64_t m = next_out_ * m_ + c;
    if (m > last_index) break;
    const int p = static_cast<int>(m % l_);
    const std::int64_t newest = m / l_;
    const float* taps = &phase_taps_[phase_start_[p]];
    const float* x = &buffer_[static_cast<std::size_t>(newest - base_)];
    double sum = 0;
    for (int t = 0, n = phase_count_[p]; t < n; ++t) sum += taps[t] * x[-t];
    output[written++] = static_cast<float>(std::min(1.0, std::max(-1.0, sum)));
    ++next_out_;
  }
  // Keep only the inputs the next outputs can still reach.
  const std::int64_t keep_from = inputs_ - history_;
  if (keep_from > base_) {
    buffer_.erase(buffer_.begin(),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(keep_from - base_));
    base_ = keep_from;
  }
  return written;
}

int Fir::process(const float* input, int count, float* output) {
  if (count <= 0) return 0;
  buffer_.insert(buffer_.end(), input, input + count);
  inputs_ += count;
  return produce(inputs_ * l_ - 1, output);
}

int Fir::flush(float* output) {
  if (inputs_ == 0) {
    clear_history();
    return 0;
  }
  const std::int64_t c = order_ / 2;
  const std::int64_t last_real = (inputs_ - 1) * l_;  // upsampled index of the last input
  const std::int64_t zeros = (c + l_ - 1) / l_;
  buffer_.insert(buffer_.end(), static_cast<std::size_t>(zeros), 0.0f);
  inputs_ += zeros;
  const int written = produce(last_real + c, output);
  clear_history();
  return written;
}

ResampleFilter::ResampleFilter(int l, int m) : Fir(16 * std::max(l, m) - 2) {
  const int k = std::max(l, m);
  const int c = order() / 2;
  std::vector<float> h(taps());
  h[c] = 1.0f / static_cast<float>(k);
  for (int i = 1; i <= c; ++i) {
    const double x = M_PI * i;
    // Exact zeros where the sinc crosses zero (every tap but the centre for
    // a ratio of 1).
    const float v = i % k == 0 ? 0.0f : static_cast<float>(std::sin(x / k) / x);
    h[c - i] = v;
    h[c + i] = v;
  }
  set_coefficients(h);
  set_factors(l, m);
}

}  // namespace core2
