// Speed of fingerprinting, each figure next to a baseline measured in the
// same run. Times are the calling thread's CPU time, best of several runs:
// on a shared machine wall-clock time mostly measures the other programs,
// though cache and core sharing still make the figures noisy.
//
// 1. The sub-band fingerprinter: nanoseconds per frame (one frame stands
//    for 64 samples at 5512.5 Hz, 11.6 ms of audio), against the 2048-point
//    FFT alone. Goal: under 10 us a frame, at least 1,000x realtime.
// 2. An 8 s 11,025 Hz mono recording (a raw file, as the recorder leaves
//    it) through the fingerprint graph for PCM, against reading the file
//    through the same PCM source alone. Goal: under 20 ms.
// 3. The playback fingerprinter's share of one core: a 60 s 44.1 kHz stereo
//    song pulled through AudioFingerprinterFilter with fingerprinting on,
//    less the same pull with it off, over the song's duration. Goal: under
//    1 %.
//
//   fingerprinter_bench
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio_renderer/graph_builder.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/pcm16_source_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/real_fft.h"
#include "fingerprinter/subband_fingerprinter.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Best of `reps` runs of `f`, in seconds of CPU time.
double best_of(int reps, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < reps; ++i) {
    const double t0 = thread_seconds();
    f();
    best = std::min(best, thread_seconds() - t0);
  }
  return best;
}

// Tones and noise, as 16-bit samples.
std::vector<std::int16_t> music(std::size_t frames, int rate, int channels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> pitch(200, 3000), noise(-0.05, 0.05);
  std::vector<std::int16_t> out(frames * channels);
  double f = pitch(random), phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (i % (rate / 5) == 0) f = pitch(random);
    phase += 2 * M_PI * f / rate;
    const double v = 0.5 * std::sin(phase) + noise(random);
    for (int c = 0; c < channels; ++c) out[i * channels + c] = static_cast<std::int16_t>(v * 20000);
  }
  return out;
}

struct discard : FPProcessor {
  int process_subfingerprint(std::uint32_t bits, std::uint32_t mask) override {
    sink ^= bits ^ mask;
    return 0;
  }
  std::uint32_t sink = 0;
};

void per_frame() {
  const int frames = 2000;
  const std::vector<std::int16_t> pcm = music(2048 + 64 * frames, 5512, 1, 1);
  std::vector<float> signal(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) signal[i] = pcm[i] / 32768.0f;
  discard d;
  SubbandFingerprinter fp(&d, true, 300, 2000);
  RealFft fft(2048);
  std::vector<float> out(2048);
  const double analysis = best_of(5, [&] {
    for (int i = 0; i < frames; ++i) fp.process_frame(&signal[64 * i]);
  });
  const double fft_only = best_of(5, [&] {
    for (int i = 0; i < frames; ++i) fft.forward(&signal[64 * i], out.data());
  });
  const double ns = analysis / frames * 1e9;
  const double realtime = (64 / 5512.5) / (analysis / frames);
  std::printf("1. sub-band fingerprinter, %d frames\n", frames);
  std::printf("  %-34s %8.0f ns/frame\n", "2048-point FFT alone (baseline)",
              fft_only / frames * 1e9);
  std::printf("  %-34s %8.0f ns/frame %10.0fx realtime  (%.1fx the FFT)\n", "whole frame analysis",
              ns, realtime, analysis / fft_only);
  std::printf("  goal under 10 us and at least 1,000x realtime: %s\n",
              ns < 10000 && realtime >= 1000 ? "met" : "MISSED");
}

void recording() {
  const int rate = 11025, seconds = 8;
  const std::vector<std::int16_t> pcm = music(rate * seconds, rate, 1, 2);
  const testing::temp_dir folder;
  const std::string path = folder.file("recording.raw");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  std::size_t words = 0;
  const double graph = best_of(7, [&] {
    auto g = build_fingerprint_graph_for_pcm(path, rate, 1, false, nullptr);
    if (!g || !g->start_fingerprinting(-1)) std::abort();
    words = g->get_fingerprint().second / 4;
  });
  const double read = best_of(7, [&] {
    PCM16SourceFilter source;
    if (!source.open(path, rate, 1, false)) std::abort();
    std::vector<std::uint8_t> block(rate * 2);
    while (source.process(block.data(), block.size()) > 0) {
    }
  });
  std::printf("2. %d s %d Hz mono recording through the fingerprint graph (%zu words)\n", seconds,
              rate, words);
  std::printf("  %-34s %8.2f ms\n", "reading the file alone (baseline)", read * 1000);
  std::printf("  %-34s %8.2f ms  (%.0fx the baseline)\n", "fingerprint graph", graph * 1000,
              graph / read);
  std::printf("  goal under 20 ms: %s\n", graph < 0.020 ? "met" : "MISSED");
}

void playback_share() {
  const int rate = 44100, seconds = 60;
  const std::vector<std::int16_t> pcm = music(static_cast<std::size_t>(rate) * seconds, rate, 2, 3);
  auto pull = [&](bool enabled) {
    return best_of(3, [&] {
      testing::pcm_memory_source source;
      source.init(rate, 2, pcm);
      AudioFingerprinterFilter filter;
      if (!filter.init(enabled, rate, 2) || !testing::connect(source, filter)) std::abort();
      std::vector<std::uint8_t> block(4096 * 4);  // a read-ahead pull
      while (filter.process(block.data(), block.size()) > 0) {
      }
    });
  };
  const double off = pull(false);
  const double on = pull(true);
  const double share = std::max(0.0, on - off) / seconds;
  std::printf("3. playback fingerprinter, %d s of 44.1 kHz stereo\n", seconds);
  std::printf("  %-34s %8.1f ms\n", "pass-through, fingerprint off", off * 1000);
  std::printf("  %-34s %8.1f ms\n", "fingerprint on", on * 1000);
  std::printf("  share of one core while playing: %.3f %%  (goal under 1 %%: %s)\n", share * 100,
              share < 0.01 ? "met" : "MISSED");
}

}  // namespace
}  // namespace core2

int main() {
  core2::per_frame();
  core2::recording();
  core2::playback_share();
  return 0;
}
