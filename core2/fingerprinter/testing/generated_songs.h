// Generated songs for the tests and benchmarks of song identification (no
// recordings are shipped): 44.1 kHz stereo songs of chords, bass, a melody
// and drums, each seed its own key, tempo and timbres; the recorder's
// format (mono, 11,025 Hz) of a piece of one; pink noise at a given SNR;
// and the fingerprint words of samples through the fingerprint renderer.
// For tests and benchmarks only.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "audioplayer/audio_resampler.h"
#include "audioplayer/fp_renderer_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace testing {
namespace generated {

constexpr int kRate = 44100;
constexpr int kSongSeconds = 20;
constexpr int kRecordingRate = 11025;

typedef std::vector<std::int16_t> pcm_t;  // interleaved stereo at kRate
typedef std::vector<std::uint32_t> words_t;

// --- songs ---------------------------------------------------------------

struct wavetable {
  std::vector<float> sine;
  wavetable() : sine(4096) {
    for (int i = 0; i < 4096; ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * i / 4096));
  }
  float at(double phase) const {  // phase in cycles
    const double f = phase - std::floor(phase);
    return sine[static_cast<int>(f * 4096) & 4095];
  }
};

inline double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Adds a note of `harmonics` (amplitudes) at `hz` from sample `start` for
// `length` samples, with an exponential decay, panned.
inline void add_note(std::vector<float>& left, std::vector<float>& right, const wavetable& w,
                     std::size_t start, std::size_t length, double hz,
                     const std::vector<float>& harmonics, float level, float decay, float pan) {
  const std::size_t end = std::min(left.size(), start + length);
  for (std::size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / kRate;
    const float attack = std::min(1.0f, static_cast<float>(t * 200));
    const float env = level * attack * std::exp(-decay * static_cast<float>(t));
    float v = 0;
    for (std::size_t h = 0; h < harmonics.size(); ++h) v += harmonics[h] * w.at(hz * (h + 1) * t);
    left[i] += v * env * (1 - pan);
    right[i] += v * env * (1 + pan);
  }
}

// `seconds` of the song of `seed`.
inline pcm_t make_song(unsigned seed, const wavetable& w, int seconds = kSongSeconds) {
  std::mt19937 random(seed);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random);
  };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::size_t n = static_cast<std::size_t>(kRate) * seconds;
  std::vector<float> left(n, 0.0f), right(n, 0.0f);

  const double beat = 60.0 / uniform(80, 150);
  const std::size_t beat_samples = static_cast<std::size_t>(beat * kRate);
  const int root = 45 + pick(12);
  static const int major[] = {0, 2, 4, 5, 7, 9, 11};
  static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = pick(2) ? major : minor;
  auto degree = [&](int d) { return root + 12 * (d / 7) + scale[d % 7]; };
  auto timbre = [&](int count) {
    std::vector<float> h(count);
    for (int i = 0; i < count; ++i) h[i] = static_cast<float>(uniform(0.1, 1.0) / (i + 1));
    return h;
  };
  const std::vector<float> pad = timbre(5), lead = timbre(6), bass = timbre(2);
  const float lead_decay = static_cast<float>(uniform(2, 8));
  const float lead_pan = static_cast<float>(uniform(-0.4, 0.4));
  int chords[4];
  for (int& c : chords) c = pick(7);

  std::normal_distribution<float> noise(0, 1);
  const std::size_t beats = n / beat_samples + 1;
  for (std::size_t b = 0; b < beats; ++b) {
    const std::size_t at = b * beat_samples;
    const int chord = chords[(b / 4) % 4];
    if (b % 4 == 0) {
      for (int k : {0, 2, 4}) {
        add_note(left, right, w, at, 4 * beat_samples, midi_hz(degree(chord + k) + 12), pad, 0.08f,
                 0.5f, 0);
      }
    }
    add_note(left, right, w, at, beat_samples, midi_hz(degree(chord) - 12), bass, 0.25f, 3.0f, 0);
    for (int half = 0; half < 2; ++half) {
      if (pick(4) == 0) continue;  // a rest
      const std::size_t start = at + half * beat_samples / 2;
      add_note(left, right, w, start, beat_samples, midi_hz(degree(chord + pick(8)) + 24), lead,
               0.2f, lead_decay, lead_pan);
      // Hi-hat: differenced noise, short.
      float previous = 0;
      for (std::size_t i = start; i < std::min(n, start + kRate / 30); ++i) {
        const float x = noise(random);
        const float v = (x - previous) * 0.03f * std::exp(-60.0f * (i - start) / kRate);
        previous = x;
        left[i] += v;
        right[i] += v;
      }
    }
    // Kick on 1 and 3, snare on 2 and 4.
    for (std::size_t i = at; i < std::min(n, at + kRate / 5); ++i) {
      const double t = static_cast<double>(i - at) / kRate;
      float v = 0;
      if (b % 2 == 0) {
        v = 0.5f * w.at(50 * t + 60 * (1 - std::exp(-t * 30)) / 30) *
            static_cast<float>(std::exp(-t * 12));
      } else {
        v = 0.15f * noise(random) * static_cast<float>(std::exp(-t * 25));
      }
      left[i] += v;
      right[i] += v;
    }
  }
  float peak = 1e-6f;
  for (std::size_t i = 0; i < n; ++i)
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  pcm_t out(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<std::int16_t>(left[i] / peak * 0.8f * 32767);
    out[2 * i + 1] = static_cast<std::int16_t>(right[i] / peak * 0.8f * 32767);
  }
  return out;
}

// --- fingerprints ----------------------------------------------------------

inline words_t fingerprint(int rate, int channels, const pcm_t& samples) {
  testing::pcm_memory_source source;
  source.init(rate, channels, samples);
  FPRendererFilter renderer;
  if (!renderer.init(rate, channels) || !testing::connect(source, renderer) || !renderer.start()) {
    std::abort();  // a generated format the renderer must take
  }
  const auto fp = renderer.fingerprint();
  return words_t(fp.first, fp.first + fp.second / 4);
}

// The recorder's format: mono at 11,025 Hz.
inline pcm_t to_recording(const pcm_t& stereo) {
  std::vector<float> mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 65536.0f;
  }
  FirAudioResampler resampler;
  resampler.init(kRate, kRecordingRate);
  std::vector<float> out(resampler.max_output(static_cast<int>(mono.size())));
  out.resize(resampler.process(static_cast<int>(mono.size()), mono.data(), 0, out.data()));
  pcm_t recording(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    recording[i] = static_cast<std::int16_t>(std::clamp(out[i] * 32768.0f, -32768.0f, 32767.0f));
  }
  return recording;
}

// Pink noise (Paul Kellet's filter over white noise) at `snr` dB below the
// excerpt's power, the same on both channels.
inline pcm_t pink_noise(const pcm_t& pcm, double snr, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> white(0, 1);
  const std::size_t n = pcm.size() / 2;
  std::vector<double> noise(n);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = white(random);
    b0 = 0.99886 * b0 + x * 0.0555179;
    b1 = 0.99332 * b1 + x * 0.0750759;
    b2 = 0.96900 * b2 + x * 0.1538520;
    b3 = 0.86650 * b3 + x * 0.3104856;
    b4 = 0.55000 * b4 + x * 0.5329522;
    b5 = -0.7616 * b5 - x * 0.0168980;
    noise[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + x * 0.5362;
    b6 = x * 0.115926;
  }
  double signal_power = 0, noise_power = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = (pcm[2 * i] + pcm[2 * i + 1]) / 2.0;
    signal_power += m * m;
    noise_power += noise[i] * noise[i];
  }
  const double scale = std::sqrt(signal_power / noise_power / std::pow(10.0, snr / 10));
  pcm_t out(pcm.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      out[2 * i + c] = static_cast<std::int16_t>(
          std::clamp(pcm[2 * i + c] + noise[i] * scale, -32768.0, 32767.0));
    }
  }
  return out;
}

}  // namespace generated
}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_
