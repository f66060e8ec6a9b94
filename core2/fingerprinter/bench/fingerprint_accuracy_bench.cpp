// How well fingerprints survive what happens to a song between the player
// and a microphone, on generated songs (no recordings are shipped):
//
// 50 songs of 20 s (44.1 kHz stereo, each song its own arrangement: see
// testing/generated_songs.h) are fingerprinted whole, as the
// player does while playing them. From each song an 8 s excerpt is cut,
// distorted, mixed to mono at 11,025 Hz and fingerprinted through the
// recording path (the fingerprint renderer at the recorder's format). For
// each distortion the bench reports the bit error rate (BER) between the
// excerpt's words and the song's words at the true offset (mean, worst,
// and the share of excerpts under BER 0.35), and next to it the best BER
// within 4 frames of the true offset.
//
// Distortions: none (the baseline), MP3 at 32 and 128 kbit/s, pink noise at
// 20/10/5/0 dB SNR, a 3 kHz low-pass, gain +6 dB (clipping) and -6 dB,
// tempo 2 % up and down. MP3, the low-pass and tempo use the ffmpeg
// program (libmp3lame, lowpass, atempo).
//
// Then each clean excerpt is aligned at every offset against every other
// song's fingerprint: the bench reports the rate at which the best
// alignment stays above BER 0.35 (a wrong song that would not be taken
// for the right one), and the lowest BER any wrong song reached.
//
//   fingerprint_accuracy_bench
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audioplayer/audio_resampler.h"
#include "audioplayer/fp_renderer_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/testing/ffmpeg_program.h"
#include "fingerprinter/testing/generated_songs.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using namespace testing::generated;

constexpr int kSongs = 50;
constexpr int kExcerptSeconds = 8;
// Input samples per analysis frame step at 44.1 kHz (8 x 64).
constexpr int kStepAt44k = 512;

// BER of `excerpt` against `song` with the excerpt's first word at
// `offset`, over the words both have.
double ber(const words_t& excerpt, const words_t& song, long offset) {
  std::size_t errors = 0, count = 0;
  for (std::size_t i = 0; i < excerpt.size(); ++i) {
    const long j = offset + static_cast<long>(i);
    if (j < 0 || j >= static_cast<long>(song.size())) continue;
    errors += __builtin_popcount(excerpt[i] ^ song[j]);
    ++count;
  }
  return count == 0 ? 1.0 : static_cast<double>(errors) / (32.0 * count);
}

// --- distortions -----------------------------------------------------------

const testing::temp_dir* temp = nullptr;

pcm_t mp3(const pcm_t& pcm, int kbps) {
  return testing::generated::mp3(temp->file("distorted-"), pcm, kbps);
}

pcm_t filtered(const pcm_t& pcm, const std::string& filter) {
  return testing::generated::filtered(temp->file("distorted-"), pcm, filter);
}

pcm_t gain(const pcm_t& pcm, double factor) {
  pcm_t out(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp(pcm[i] * factor, -32768.0, 32767.0));
  }
  return out;
}

struct condition {
  const char* name;
  pcm_t (*apply)(const pcm_t&, unsigned seed);
};

const condition kConditions[] = {
    {"none (baseline)", [](const pcm_t& p, unsigned) { return p; }},
    {"MP3 128 kbit/s", [](const pcm_t& p, unsigned) { return mp3(p, 128); }},
    {"MP3 32 kbit/s", [](const pcm_t& p, unsigned) { return mp3(p, 32); }},
    {"pink noise 20 dB SNR", [](const pcm_t& p, unsigned s) { return pink_noise(p, 20, s); }},
    {"pink noise 10 dB SNR", [](const pcm_t& p, unsigned s) { return pink_noise(p, 10, s); }},
    {"pink noise 5 dB SNR", [](const pcm_t& p, unsigned s) { return pink_noise(p, 5, s); }},
    {"pink noise 0 dB SNR", [](const pcm_t& p, unsigned s) { return pink_noise(p, 0, s); }},
    {"low-pass 3 kHz", [](const pcm_t& p, unsigned) { return filtered(p, "lowpass=f=3000"); }},
    {"gain +6 dB (clipping)", [](const pcm_t& p, unsigned) { return gain(p, 2.0); }},
    {"gain -6 dB", [](const pcm_t& p, unsigned) { return gain(p, 0.5); }},
    {"tempo +2 %", [](const pcm_t& p, unsigned) { return filtered(p, "atempo=1.02"); }},
    {"tempo -2 %", [](const pcm_t& p, unsigned) { return filtered(p, "atempo=0.98"); }},
};

}  // namespace
}  // namespace core2

int main() {
  using namespace core2;
  if (!testing::generated::have_ffmpeg()) {
    std::printf("fingerprint accuracy: skipped, the ffmpeg program is missing\n");
    return 0;
  }
  const testing::temp_dir folder;
  temp = &folder;

  const wavetable w;
  std::vector<words_t> songs(kSongs);
  std::vector<pcm_t> excerpts(kSongs);
  std::vector<long> offsets(kSongs);
  std::mt19937 random(2024);
  for (int s = 0; s < kSongs; ++s) {
    const pcm_t song = make_song(1000 + s, w);
    songs[s] = fingerprint(kRate, 2, song);
    // Start on a frame boundary between 1 s and 11 s.
    const long frames = std::uniform_int_distribution<long>(
        kRate / kStepAt44k, (kSongSeconds - kExcerptSeconds - 1) * kRate / kStepAt44k)(random);
    offsets[s] = frames;
    const std::size_t start = static_cast<std::size_t>(frames) * kStepAt44k * 2;
    excerpts[s].assign(
        song.begin() + start,
        song.begin() + start + static_cast<std::size_t>(kRate) * kExcerptSeconds * 2);
  }

  std::printf(
      "fingerprint accuracy: %d generated songs of %d s, %d s excerpts through the "
      "recording path (mono, %d Hz)\n",
      kSongs, kSongSeconds, kExcerptSeconds, kRecordingRate);
  std::printf("  %-24s %9s %9s %14s %16s\n", "distortion", "mean BER", "worst", "under 0.35",
              "best +-4 frames");
  std::vector<words_t> clean(kSongs);
  for (const condition& c : kConditions) {
    double sum = 0, worst = 0, sum_near = 0;
    int under = 0;
    for (int s = 0; s < kSongs; ++s) {
      const words_t words = fingerprint(kRecordingRate, 1, to_recording(c.apply(excerpts[s], s)));
      if (&c == &kConditions[0]) clean[s] = words;
      const double b = ber(words, songs[s], offsets[s]);
      double near = b;
      for (long d = -4; d <= 4; ++d) near = std::min(near, ber(words, songs[s], offsets[s] + d));
      sum += b;
      sum_near += near;
      worst = std::max(worst, b);
      under += b < 0.35;
    }
    std::printf("  %-24s %9.3f %9.3f %8d / %d %16.3f\n", c.name, sum / kSongs, worst, under, kSongs,
                sum_near / kSongs);
    std::fflush(stdout);
  }

  // Clean excerpts against every other song, at every offset where the
  // excerpt lies wholly inside the song.
  int separated = 0, pairs = 0;
  double lowest = 1, sum_best = 0;
  for (int e = 0; e < kSongs; ++e) {
    for (int s = 0; s < kSongs; ++s) {
      if (s == e) continue;
      double best = 1;
      const long last = static_cast<long>(songs[s].size()) - static_cast<long>(clean[e].size());
      for (long o = 0; o <= last; ++o) best = std::min(best, ber(clean[e], songs[s], o));
      ++pairs;
      separated += best > 0.35;
      lowest = std::min(lowest, best);
      sum_best += best;
    }
  }
  std::printf(
      "  excerpt against every other song: best alignment above BER 0.35 in %d of %d pairs "
      "(%.2f %%); mean best BER %.3f, lowest %.3f\n",
      separated, pairs, 100.0 * separated / pairs, sum_best / pairs, lowest);
  return 0;
}
