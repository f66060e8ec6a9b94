// Fir and ResampleFilter: the float polyphase FIR resampler that brings
// audio to the fingerprinting rate (5512.5 Hz or 5512 Hz).
//
// A ResampleFilter(L, M) upsamples its input by L (L - 1 zeros after each
// sample), filters it with the N + 1 taps h, downsamples by M and removes
// the filter's delay of c = N / 2 upsampled samples:
//
//   y[j] = clamp(L * sum_{i=0..N} h[i] * u[j*M + c - i], -1, 1)
//   u[k] = x[k / L] when L divides k, else 0;  x before the first input = 0
//
// It is computed in polyphase form: only every L-th tap meets a non-zero
// input, so an output costs about N / L products. Output j is produced by
// the call that delivers the newest input it needs (index (j*M + c) / L), so
// the concatenated outputs of successive calls equal the formula over the
// concatenated input, whatever the chunk sizes. The prototype is a
// truncated sinc with its cutoff at 1 / max(L, M) of the Nyquist frequency,
// N = 16 * max(L, M) - 2, no window.
//
// A plain Fir is the case L = M = 1 over any coefficients.
//
// Thread safety: none; one owner thread at a time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FIR_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FIR_H_

#include <cstdint>
#include <vector>

namespace core2 {

class Fir {
 public:
  // A filter of order `order` (order + 1 taps), all taps 0.
  explicit Fir(int order);
  virtual ~Fir() = default;

  Fir(const Fir&) = delete;
  Fir& operator=(const Fir&) = delete;

  int order() const { return order_; }
  int taps() const { return order_ + 1; }
  const std::vector<float>& coefficients() const { return h_; }
  // Replaces the taps (exactly taps() values) and clears the history.
  void set_coefficients(const std::vector<float>& h);

  // Forgets every input: the next input is sample 0 of a new stream.
  void clear_history();

  // Filters `count` inputs; writes the outputs that became complete to
  // `output` and answers their number, at most max_output(count).
  int process(const float* input, int count, float* output);

  // Ends the stream: writes the outputs centred on the inputs given so far
  // that are still missing (their future inputs taken as zeros), answers
  // their number. Afterwards the filter starts a new stream.
  int flush(float* output);

  // The most outputs process(count) can write in one call.
  int max_output(int count) const;

  // The most outputs flush() can write.
  int max_flush_output() const;

 protected:
  // Sets the rate change and rebuilds the polyphase taps.
  void set_factors(int l, int m);

 private:
  void rebuild_phases();
  int produce(std::int64_t last_centre_index, float* output);

  int order_;
  int l_ = 1;
  int m_ = 1;
  std::vector<float> h_;
  // Taps of each phase p, h[p], h[p + L], ... times L; phase p starts at
  // phase_start_[p] in phase_taps_ and has phase_count_[p] taps.
  std::vector<float> phase_taps_;
  std::vector<int> phase_start_;
  std::vector<int> phase_count_;
  int history_ = 0;  // inputs kept for the next call: most taps of a phase - 1
  // Inputs x[base_ ...] (the first history_ of them are zeros before the
  // stream starts).
  std::vector<float> buffer_;
  std::int64_t base_ = 0;
  std::int64_t inputs_ = 0;    // inputs received in this stream
  std::int64_t next_out_ = 0;  // index j of the next output
};

class ResampleFilter : public Fir {
 public:
  // Converts by L / M (both at least 1) with the truncated-sinc prototype.
  ResampleFilter(int l, int m);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FIR_H_
