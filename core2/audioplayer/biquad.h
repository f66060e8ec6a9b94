// biquad: one second-order IIR section of the effects filter (a peaking
// equaliser band, the bass low shelf or the treble high shelf).
//
// The designs are the audio-equaliser cookbook formulas evaluated in single
// precision; the section then runs in double precision (direct form I, the
// coefficients divided by a0 and the feedback terms stored negated). Double
// precision keeps no DC offset and no limit cycle: after the input falls
// silent the output decays to exact zeros, and very small history values are
// cleared so that a long silence never runs on denormal numbers.
//
// A new section is inactive, has zero history and the identity
// coefficients. A design marks the section active when its gain is not 0
// (|gain| > 1e-7) and its frequency lies below half the sample rate; the
// coefficients are computed either way.
//
// Thread safety: none; the effects filter guards its sections with its lock.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_BIQUAD_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_BIQUAD_H_

namespace core2 {

class biquad {
 public:
  biquad() = default;

  // Low shelf at f Hz for sample rate fs, gain in dB, shelf slope s.
  void design_low_shelf(float f, float fs, float gain, float s = 1);
  // High shelf at f Hz, as above.
  void design_high_shelf(float f, float fs, float gain, float s = 1);
  // Peaking band centred on f Hz; bw in octaves (the filter's own alpha is
  // half of the cookbook's bandwidth form, so a band is narrower than bw).
  void design_peaking(float f, float fs, float gain, float bw = 1);

  // Sets the coefficients, dividing the other five by a0.
  void set_coefficients(float b0, float b1, float b2, float a0, float a1, float a2);

  // One sample through the section.
  double process(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ + na1_ * y1_ + na2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

  // Clears history values too small to matter (below 1e-12 of a sample
  // step); called between blocks so that silence ends in exact zeros.
  void clear_tiny_history();

  // Zeroes the history; coefficients and the active flag stay.
  void clear_history() { x1_ = x2_ = y1_ = y2_ = 0; }

  bool active() const { return active_; }

  // Magnitude response of the designed section at f Hz for rate fs, in dB.
  double response_db(double f, double fs) const;

 private:
  void set_active(float f, float fs, float gain);
  void design_shelf(float f, float fs, float gain, float s, float sigma);

  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  double b0_ = 1, b1_ = 0, b2_ = 0, na1_ = 0, na2_ = 0;
  bool active_ = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_BIQUAD_H_
