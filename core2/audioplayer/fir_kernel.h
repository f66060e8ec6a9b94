// The resampler kernels of AudioResampleFilter: bandlimited interpolation
// with 15-bit time and 7-bit table interpolation over a small or a large
// Kaiser-windowed sinc table (CSmallKaiserFilter, CLargeKaiserFilter), or
// linear interpolation (CLinearFilter), all in 16 x 16-bit integer products
// accumulated in 32 bits.
//
// A kernel pulls interleaved 16-bit frames from the filter's input pin into
// its input buffer X of Xsize frames, keeps Xoff frames of history on each
// side, and produces at most 8192 frames per process() call by running each
// channel over the same stretch of X (Nx frames per full block). The time
// counter counts 1/32768 frames in 64 bits, so no conversion ratio wraps it.
//
// Robustness beyond the classic algorithm:
// - the input buffer is filled until full or the input ends, so a short read
//   in mid-stream never lets stale frames into the stream;
// - past the end of the input the buffer is zero-filled, so the final
//   frames are computed from silence, not from old data;
// - init() resets the whole state (history, time, block length, end of
//   input); the resample filter calls it on every flush, so a seek after the
//   end of a stream plays again and starts from clean history;
// - ratios whose blocks would be empty (factor above about 90 for the
//   Kaiser kernels, 370 for the linear one) or whose buffer would pass
//   262144 frames (factor below 1/32) are refused by init().
//
// Thread safety: none; the resample filter serialises its kernel under its
// own lock.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FIR_KERNEL_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FIR_KERNEL_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "audioplayer/kaiser_tables.h"

namespace core2 {

class Pin;

class CBaseFIRFilter {
 public:
  // factor = output rate / input rate; `input` is the pin to pull from (not
  // owned); `block` is the most frames one process() call produces.
  CBaseFIRFilter(double factor, Pin* input, int channels, int block);
  virtual ~CBaseFIRFilter() = default;

  CBaseFIRFilter(const CBaseFIRFilter&) = delete;
  CBaseFIRFilter& operator=(const CBaseFIRFilter&) = delete;

  // Resets the state to the start of a stream; false when the ratio cannot
  // be converted.
  virtual bool init() = 0;
  // Produces the next block into `output` (block x channels samples);
  // answers the frames produced, 0 at the end of the input.
  int process(std::int16_t* output);
  int input_size() const { return xsize_; }

  int xoff() const { return xoff_; }
  int nx() const { return nx_; }
  double factor() const { return factor_; }

  static double bessel_i0(double x);
  // Fills c[0 .. count) with one wing of a Kaiser-windowed low-pass: cutoff
  // as a fraction of the sampling rate, `per_crossing` entries per zero
  // crossing.
  static void design_lowpass(double* c, int count, double cutoff, double beta, int per_crossing);
  static std::int16_t scale_to_short(std::int64_t v, int bits);

 protected:
  // Produces one block into output frames 0, 1, 2 ... (every channel of a
  // frame from the same time), advancing `time` from its value at entry
  // while it is below `end`; answers the frames produced.
  virtual int src_block(std::int64_t& time, std::int64_t end, std::int16_t* output) = 0;
  // Common reset: history of `xoff` frames, block length Nx.
  bool reset_state(int xoff);

  const std::int16_t* x() const { return x_.data(); }
  int xsize() const { return xsize_; }
  int channels_;
  double factor_;

 private:
  // Fills X behind the data until it is full or the input ends; answers
  // false at the end of the input.
  bool read_input();

  Pin* input_;
  int block_;
  int xsize_;
  std::vector<std::int16_t> x_;
  int xoff_ = 0;
  std::int64_t xread_bytes_ = 0;  // bytes of X holding data (history included)
  int xp_ = 0;
  std::int64_t time_ = 0;
  int nx_ = 0;
  bool ended_ = false;
};

class CLinearFilter : public CBaseFIRFilter {
 public:
  CLinearFilter(double factor, Pin* input, int channels, int block)
      : CBaseFIRFilter(factor, input, channels, block) {}
  bool init() override;

 protected:
  int src_block(std::int64_t& time, std::int64_t end, std::int16_t* output) override;
};

class CBaseKaiserFilter : public CBaseFIRFilter {
 public:
  CBaseKaiserFilter(double factor, Pin* input, int channels, int block, const kaiser_table& table)
      : CBaseFIRFilter(factor, input, channels, block), table_(table) {}
  bool init() override;

  int scale() const { return lp_scl_; }
  int wing_length() const { return table_.nwing; }
  int zero_crossings() const { return table_.nmult; }
  const std::int16_t* coefficients() const { return table_.imp.data(); }
  const std::int16_t* coefficient_deltas() const { return table_.imp_delta.data(); }

 protected:
  int src_block(std::int64_t& time, std::int64_t end, std::int16_t* output) override;

 private:
  // The interpolated coefficients of one wing for phase `ph` (the left wing
  // toward older samples, written farthest first, or the right wing toward
  // newer ones, which skips the centre tap at phase 0); answers their
  // number. filter_up reads the
  // table at full resolution (up-sampling), filter_ud stretched by dhb / 128
  // entries per sample (down-sampling).
  int filter_up(int ph, bool right, std::int16_t* coefficients) const;
  int filter_ud(int ph, bool right, int dhb, std::int16_t* coefficients) const;

  const kaiser_table& table_;
  int lp_scl_ = 0;
  // Fills taps with the left wing (farthest first) and the right wing for
  // the time phase `ph`; answers the two counts.
  void phase_taps(int ph, std::int16_t* taps, int* nl, int* nr) const;

  std::vector<std::int16_t> taps_;  // coefficients of the current frame
  // When the time step visits few phases (ratios such as 2 or 4), or when
  // down-sampling would otherwise gather its taps one by one (up to 4 MB),
  // the taps of every phase, computed once per kernel: phase ph (a multiple
  // of phase_step_) at [ph / phase_step_ * taps_.size()], its counts in
  // cached_counts_; phase_step_ is 0 without them.
  int phase_step_ = 0;
  std::vector<std::int16_t> cached_taps_;
  std::vector<std::pair<int, int>> cached_counts_;
  std::vector<std::int16_t> planar_;  // X, one channel after the other
};

class CSmallKaiserFilter : public CBaseKaiserFilter {
 public:
  CSmallKaiserFilter(double factor, Pin* input, int channels, int block)
      : CBaseKaiserFilter(factor, input, channels, block, small_kaiser_table()) {}
};

class CLargeKaiserFilter : public CBaseKaiserFilter {
 public:
  CLargeKaiserFilter(double factor, Pin* input, int channels, int block)
      : CBaseKaiserFilter(factor, input, channels, block, large_kaiser_table()) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FIR_KERNEL_H_
