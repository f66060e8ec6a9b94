// Quality and speed of the playback resampler's large Kaiser kernel next to
// libsoxr (HQ) and libsamplerate (best sinc) on the same signals in the same
// run, for 44.1k to 48k, 48k to 44.1k and 22.05k to 44.1k:
//   - SNR of a 1 kHz sine at -1 and -20 dBFS (everything but the sine counts
//     as noise), goal >= 79 dB at -1 dBFS;
//   - passband ripple (largest minus smallest gain) of tones up to 18 kHz
//     (scaled down with the lower rate), goal <= 0.01 dB;
//   - gain at 20 kHz (10 kHz for 22.05k input);
//   - alias rejection (down-sampling: a tone above the output's Nyquist
//     frequency must vanish) or image rejection (up-sampling: everything
//     but the converted tone), goal >= 70 dB;
//   - realtime factor on 60 s of stereo noise, goal >= half of libsoxr HQ's.
// All signals are 16-bit; the other libraries get the same 16-bit input and
// their output is rounded to 16 bits like ours.
//
//   resampler_bench
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audioplayer/audio_resample_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

typedef std::vector<std::int16_t> pcm;
typedef std::function<pcm(const pcm&, int, int, int)> converter;

std::int16_t to16(double v) {
  return static_cast<std::int16_t>(std::max(-32768.0, std::min(32767.0, std::lrint(v) * 1.0)));
}

pcm ours(const pcm& in, int in_rate, int out_rate, int channels) {
  testing::pcm_memory_source source;
  source.init(in_rate, channels, in);
  AudioResampleFilter filter;
  if (!filter.init(resample_large_kaiser, in_rate, out_rate, channels)) return {};
  testing::connect(source, filter);
  pcm out;
  std::vector<std::int16_t> block(8192 * channels);
  for (;;) {
    const int got = filter.process(reinterpret_cast<std::uint8_t*>(block.data()),
                                   static_cast<int>(block.size() * 2));
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
  return out;
}

pcm soxr_hq(const pcm& in, int in_rate, int out_rate, int channels) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t s = soxr_create(in_rate, out_rate, channels, &error, &io, &q, nullptr);
  if (error) return {};
  const std::size_t frames = in.size() / channels;
  pcm out(static_cast<std::size_t>(frames * static_cast<double>(out_rate) / in_rate + 1000) *
          channels);
  std::size_t done_in = 0, done_out = 0, total_out = 0;
  soxr_process(s, in.data(), frames, &done_in, out.data(), out.size() / channels, &done_out);
  total_out += done_out;
  soxr_process(s, nullptr, 0, nullptr, out.data() + total_out * channels,
               out.size() / channels - total_out, &done_out);
  total_out += done_out;
  soxr_delete(s);
  out.resize(total_out * channels);
  return out;
}

pcm samplerate_best(const pcm& in, int in_rate, int out_rate, int channels) {
  std::vector<float> fin(in.size());
  src_short_to_float_array(in.data(), fin.data(), static_cast<int>(in.size()));
  const long frames = static_cast<long>(in.size() / channels);
  std::vector<float> fout(
      static_cast<std::size_t>(frames * static_cast<double>(out_rate) / in_rate + 1000) * channels);
  SRC_DATA data{};
  data.data_in = fin.data();
  data.input_frames = frames;
  data.data_out = fout.data();
  data.output_frames = static_cast<long>(fout.size() / channels);
  data.src_ratio = static_cast<double>(out_rate) / in_rate;
  if (src_simple(&data, SRC_SINC_BEST_QUALITY, channels) != 0) return {};
  pcm out(data.output_frames_gen * channels);
  src_float_to_short_array(fout.data(), out.data(), static_cast<int>(out.size()));
  return out;
}

pcm sine(int rate, double f, double dbfs, double seconds) {
  const double amp = 32767 * std::pow(10, dbfs / 20);
  pcm s(static_cast<std::size_t>(rate * seconds));
  for (std::size_t n = 0; n < s.size(); ++n) s[n] = to16(amp * std::sin(2 * M_PI * f * n / rate));
  return s;
}

// Least-squares fit of a sine near frequency f (and a DC term) over the
// middle of y: answers (amplitude, power of the residual). The frequency is
// refined within 0.02 %, since a converter's time step may make its output
// run that much fast or slow (a pitch error far below hearing, which must
// not count as noise).
struct fit_result {
  double amplitude;
  double residual_power;
};

fit_result fit_at(const pcm& y, int rate, double f) {
  const std::size_t from = y.size() / 5, to = y.size() - y.size() / 5;
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0, s1 = 0, c1 = 0, y1 = 0;
  const double n = static_cast<double>(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const double s = std::sin(2 * M_PI * f * i / rate), c = std::cos(2 * M_PI * f * i / rate);
    ss += s * s, cc += c * c, sc += s * c, sy += s * y[i], cy += c * y[i];
    s1 += s, c1 += c, y1 += y[i];
  }
  // Solve the 3x3 normal equations for (a, b, d): y ~ a s + b c + d.
  double m[3][4] = {{ss, sc, s1, sy}, {sc, cc, c1, cy}, {s1, c1, n, y1}};
  for (int col = 0; col < 3; ++col) {
    for (int row = col + 1; row < 3; ++row) {
      const double k = m[row][col] / m[col][col];
      for (int j = col; j < 4; ++j) m[row][j] -= k * m[col][j];
    }
  }
  double sol[3];
  for (int row = 2; row >= 0; --row) {
    double v = m[row][3];
    for (int j = row + 1; j < 3; ++j) v -= m[row][j] * sol[j];
    sol[row] = v / m[row][row];
  }
  double residual = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double s = std::sin(2 * M_PI * f * i / rate), c = std::cos(2 * M_PI * f * i / rate);
    const double e = y[i] - (sol[0] * s + sol[1] * c + sol[2]);
    residual += e * e;
  }
  return {std::hypot(sol[0], sol[1]), residual / n};
}

fit_result fit(const pcm& y, int rate, double f) {
  // Golden-section search of the residual over f * (1 +- 2e-4).
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = f * (1 - 2e-4), b = f * (1 + 2e-4);
  double c = b - g * (b - a), d = a + g * (b - a);
  fit_result fc = fit_at(y, rate, c), fd = fit_at(y, rate, d);
  for (int i = 0; i < 30; ++i) {
    if (fc.residual_power < fd.residual_power) {
      b = d, d = c, fd = fc;
      c = b - g * (b - a), fc = fit_at(y, rate, c);
    } else {
      a = c, c = d, fc = fd;
      d = a + g * (b - a), fd = fit_at(y, rate, d);
    }
  }
  return fc.residual_power < fd.residual_power ? fc : fd;
}

double power(const pcm& y) {
  const std::size_t from = y.size() / 5, to = y.size() - y.size() / 5;
  double p = 0;
  for (std::size_t i = from; i < to; ++i) p += static_cast<double>(y[i]) * y[i];
  return p / static_cast<double>(to - from);
}

double db(double ratio) { return 10 * std::log10(ratio); }

struct figures {
  double snr_1, snr_20, ripple, gain_top, rejection, realtime;
};

figures measure(const converter& convert, int in_rate, int out_rate) {
  figures r{};
  for (double level : {-1.0, -20.0}) {
    const pcm out = convert(sine(in_rate, 1000, level, 2), in_rate, out_rate, 1);
    const fit_result f = fit(out, out_rate, 1000);
    const double snr = db(f.amplitude * f.amplitude / 2 / f.residual_power);
    (level == -1.0 ? r.snr_1 : r.snr_20) = snr;
  }
  const double low_rate = std::min(in_rate, out_rate);
  const double edge = 18000 * low_rate / 44100;
  const double amp_in = 32767 * std::pow(10, -6.0 / 20);
  double lo = 1e9, hi = -1e9;
  for (double f = 100; f <= edge + 1; f += edge / 40) {
    const pcm out = convert(sine(in_rate, f, -6, 0.5), in_rate, out_rate, 1);
    const double g = 20 * std::log10(fit(out, out_rate, f).amplitude / amp_in);
    lo = std::min(lo, g), hi = std::max(hi, g);
  }
  r.ripple = hi - lo;
  const double top = in_rate >= 44100 ? 20000 : 10000;
  {
    const pcm out = convert(sine(in_rate, top, -6, 0.5), in_rate, out_rate, 1);
    r.gain_top = 20 * std::log10(fit(out, out_rate, top).amplitude / amp_in);
  }
  if (out_rate < in_rate) {
    // A tone between the two Nyquist frequencies must not come through.
    const double f = (out_rate / 2.0 + in_rate / 2.0) / 2 + 300;
    const pcm in = sine(in_rate, f, -1, 1);
    r.rejection = db(power(in) / std::max(power(convert(in, in_rate, out_rate, 1)), 1e-3));
  } else {
    // Its images above the input's Nyquist frequency must not appear.
    const double f = 0.4 * in_rate;
    const pcm out = convert(sine(in_rate, f, -1, 1), in_rate, out_rate, 1);
    const fit_result fr = fit(out, out_rate, f);
    r.rejection = db(fr.amplitude * fr.amplitude / 2 / fr.residual_power);
  }
  // Speed: 60 s of stereo noise.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 6000);
  pcm in(static_cast<std::size_t>(in_rate) * 60 * 2);
  for (auto& s : in) s = to16(noise(rng));
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    const pcm out = convert(in, in_rate, out_rate, 2);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (out.empty()) return r;
    best = std::min(best, seconds);
  }
  r.realtime = 60 / best;
  return r;
}

}  // namespace
}  // namespace core2

int main() {
  using namespace core2;
  struct named {
    const char* name;
    converter run;
  };
  const named engines[] = {{"ours (large Kaiser)", ours},
                           {"libsoxr HQ", soxr_hq},
                           {"libsamplerate best", samplerate_best}};
  const int conversions[][2] = {{44100, 48000}, {48000, 44100}, {22050, 44100}};
  bool all_met = true;
  for (const auto& conv : conversions) {
    std::printf("\n%d Hz -> %d Hz\n", conv[0], conv[1]);
    std::printf("  %-22s %9s %9s %10s %9s %10s %9s\n", "engine", "SNR-1 dB", "SNR-20 dB",
                "ripple dB", "gain top", "reject dB", "x realtime");
    figures mine{}, soxr{};
    for (const auto& e : engines) {
      const figures f = measure(e.run, conv[0], conv[1]);
      std::printf("  %-22s %9.1f %9.1f %10.4f %9.3f %10.1f %9.0f\n", e.name, f.snr_1, f.snr_20,
                  f.ripple, f.gain_top, f.rejection, f.realtime);
      if (e.run.target<pcm (*)(const pcm&, int, int, int)>() &&
          *e.run.target<pcm (*)(const pcm&, int, int, int)>() == ours) {
        mine = f;
      }
      if (std::string(e.name) == "libsoxr HQ") soxr = f;
    }
    const bool met = mine.snr_1 >= 79 && mine.ripple <= 0.01 && mine.rejection >= 70 &&
                     mine.realtime >= soxr.realtime / 2;
    std::printf("  goals (SNR >= 79, ripple <= 0.01, rejection >= 70, speed >= %.0f): %s\n",
                soxr.realtime / 2, met ? "met" : "NOT MET");
    all_met = all_met && met;
  }
  std::printf("\n%s\n", all_met ? "all goals met" : "some goals MISSED");
  return 0;
}
