/*
 * Checks that the fingerprinter filter passes audio on unchanged while it mixes it to mono,
 * resamples it to 5512.5 Hz and cuts it into overlapping frames of 2048 samples. A recording
 * fingerprinter injected through the filter's factory keeps each frame, so tests can compare
 * frames with a resampler run on its own. The fixture compares every block pulled with the source
 * samples. A fingerprint becomes available only when a pull reaches the end of the song, and only
 * if collection ran from the start without a jump elsewhere.
 */
#include "audioplayer/audio_fingerprinter_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/testing/recording_fingerprinter.h"

namespace core2 {
namespace {

using testing::recording_fingerprinter;

std::vector<std::int16_t> noise(std::size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-12000, 12000);
  std::vector<std::int16_t> s(samples);
  for (auto& v : s) v = static_cast<std::int16_t>(d(rng));
  return s;
}

// A source, the fingerprinter filter with a recording sub-band
// fingerprinter, and a pull that checks the audio passes untouched.
struct fingerprint_fixture {
  testing::pcm_memory_source source;
  // Points at an object the filter owns. It stands before `filter` because members are initialised
  // in order: placed after it, the nullptr here could wipe a pointer that the factory had stored
  // while the filter was being built.
  recording_fingerprinter* recorder = nullptr;
  // The factory captures `this`, so a fixture must not be copied or moved.
  AudioFingerprinterFilter filter{[this](FPProcessor* callback) {
    auto r = std::make_unique<recording_fingerprinter>(callback, true, 300, 2000);
    recorder = r.get();
    return std::unique_ptr<SubbandFingerprinter>(std::move(r));
  }};
  std::vector<std::int16_t> pcm;

  fingerprint_fixture(bool enabled, int rate, int channels, std::vector<std::int16_t> samples)
      : pcm(samples) {
    // The member `pcm` took its copy in the initialiser list, before this move empties the
    // parameter.
    source.init(rate, channels, std::move(samples));
    EXPECT_TRUE(filter.init(enabled, rate, channels));
    EXPECT_TRUE(testing::connect(source, filter));
  }

  // Pulls up to `samples` samples (all when 0); true when the end was met.
  bool pull(std::size_t samples = 0) {
    std::vector<std::int16_t> block(8192);
    std::size_t done = 0;
    for (;;) {
      int want = 16384;
      if (samples != 0) {
        // Reaching the requested count returns false even if the song ends exactly there; only a
        // read of 0 bytes counts as the end.
        if (done >= samples) return false;
        want = static_cast<int>(std::min<std::size_t>(16384, (samples - done) * 2));
      }
      const int got = filter.process(reinterpret_cast<std::uint8_t*>(block.data()), want);
      if (got == 0) return true;
      // `passed` runs on across calls, so a test that seeks must set it to the new position or
      // this comparison fails.
      EXPECT_TRUE(std::equal(block.begin(), block.begin() + got / 2, pcm.begin() + passed));
      passed += got / 2;
      done += got / 2;
    }
  }

  std::size_t passed = 0;
};

// Sub-fingerprints of a stream of n samples at 5512.5 Hz: one per 64 samples
// once 2048 are there.
std::size_t frames_for(std::size_t resampled) {
  // 2048 to 2111 samples give one frame and 2112 give two. The test for fewer than 2048 also keeps
  // the unsigned subtraction from wrapping.
  return resampled < 2048 ? 0 : (resampled - 2048) / 64 + 1;
}

TEST(AudioFingerprinterFilterTest, AboutEightySixWordsPerSecond) {
  const int seconds = 120;
  fingerprint_fixture f(true, 44100, 2, noise(44100 * 2 * seconds, 1));
  EXPECT_EQ(6, f.filter.type_id());
  EXPECT_EQ(nullptr, f.filter.fingerprint().first);  // not at the end yet
  ASSERT_TRUE(f.pull());
  // 44100 Hz decimates by 8 behind a 127-tap filter: output j needs input
  // 8j + 63.
  const std::size_t resampled = (44100 * seconds - 64) / 8 + 1;
  // 120 s are 5292000 input frames, which give 661493 resampled ones and so 10304 words, or 85.9 a
  // second.
  const std::size_t words = frames_for(resampled);
  const auto fp = f.filter.fingerprint();
  ASSERT_NE(nullptr, fp.first);
  EXPECT_EQ(words * 4, fp.second);
  EXPECT_EQ(words, f.recorder->frames.size());
  EXPECT_NEAR(86.0, static_cast<double>(words) / seconds, 0.6);
  // The recorder's words count up from 0, so a lost, repeated or reordered word shows at once. The
  // size in `fp.second` is in bytes, four to a word.
  for (std::size_t i = 0; i < words; ++i) ASSERT_EQ(i, fp.first[i]);
  const std::vector<std::uint8_t> bytes = f.filter.fingerprint_bytes();
  ASSERT_EQ(words * 4, bytes.size());
  // Word 1 fills bytes 4 to 7 with its lowest byte first.
  EXPECT_EQ((std::vector<std::uint8_t>{1, 0, 0, 0}),
            std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8));
}

TEST(AudioFingerprinterFilterTest, FramesStepBy64AcrossReads) {
  fingerprint_fixture f(true, 11025, 1, noise(11025 * 3, 2));
  ASSERT_TRUE(f.pull());
  // Re-run the resampler alone and cut the frames the same way.
  FirAudioResampler reference;
  ASSERT_TRUE(reference.init(11025, 5512.5f));
  std::vector<float> mono(f.pcm.size()), out(reference.max_output(static_cast<int>(mono.size())));
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = f.pcm[i] / 32768.0f;
  // The reference gets the whole song in one call, while the filter gets it in reads of at most
  // 8192 samples. Equal frames therefore show that neither the resampler nor the framing depends
  // on where a read ends.
  const int n = reference.process(static_cast<int>(mono.size()), mono.data(), 0, out.data());
  ASSERT_EQ(frames_for(n), f.recorder->frames.size());
  for (std::size_t k = 0; k < f.recorder->frames.size(); ++k) {
    ASSERT_TRUE(std::equal(out.begin() + 64 * k, out.begin() + 64 * k + 2048,
                           f.recorder->frames[k].begin()))
        << "frame " << k;
  }
}

TEST(AudioFingerprinterFilterTest, MixesToMonoFloats) {
  // 16384 alone is 0.5; a stereo frame (16384, 16384) is 0.5 as well;
  // (16384, -16384) is 0; six channels average.
  struct mix_case {
    int channels;
    std::vector<std::int16_t> frame;
    float mono;
  };
  // Six samples of 16384 add up to 98304, so the sum needs more than 16 bits before it is divided
  // by the channel count.
  const mix_case cases[] = {{1, {16384}, 0.5f},
                            {2, {16384, 16384}, 0.5f},
                            {2, {16384, -16384}, 0.0f},
                            {2, {-32768, -32768}, -1.0f},
                            {6, {16384, 16384, 16384, 16384, 16384, 16384}, 0.5f},
                            {3, {32767, -32767, 0}, 0.0f}};
  for (const auto& c : cases) {
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < 22050; ++i) pcm.insert(pcm.end(), c.frame.begin(), c.frame.end());
    fingerprint_fixture f(true, 22050, c.channels, pcm);
    ASSERT_TRUE(f.pull());
    FirAudioResampler reference;
    ASSERT_TRUE(reference.init(22050, 5512.5f));
    // Each case repeats one frame, so the expected mono signal is a constant, and it goes through
    // the same resampler as the filter's own mix.
    std::vector<float> mono(22050, c.mono), out(reference.max_output(22050));
    reference.process(22050, mono.data(), 0, out.data());
    ASSERT_FALSE(f.recorder->frames.empty());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, f.recorder->frames[0].begin()))
        << c.channels << " channels";
  }
}

TEST(AudioFingerprinterFilterTest, SeekToStartRestartsCollection) {
  const std::vector<std::int16_t> pcm = noise(44100 * 2 * 5, 3);
  fingerprint_fixture f(true, 44100, 2, pcm);
  ASSERT_FALSE(f.pull(44100 * 2 * 3));
  const int resets = f.recorder->resets;
  ASSERT_TRUE(f.source.seek(0));
  // The source and the filter are moved separately: the first changes what is read, the second
  // restarts the collection.
  ASSERT_TRUE(f.filter.seek(0));
  EXPECT_EQ(resets + 1, f.recorder->resets);
  // The recorder still holds the frames of the first three seconds, which would otherwise stand
  // before those of the second run.
  f.recorder->frames.clear();
  f.passed = 0;
  ASSERT_TRUE(f.pull());
  // Exactly what a fresh filter makes of the song.
  fingerprint_fixture fresh(true, 44100, 2, pcm);
  ASSERT_TRUE(fresh.pull());
  EXPECT_EQ(fresh.recorder->frames, f.recorder->frames);
  const auto a = f.filter.fingerprint();
  const auto b = fresh.filter.fingerprint();
  ASSERT_EQ(b.second, a.second);
  EXPECT_TRUE(std::equal(a.first, a.first + a.second / 4, b.first));
}

TEST(AudioFingerprinterFilterTest, SeekElsewhereEndsCollection) {
  fingerprint_fixture f(true, 44100, 2, noise(44100 * 2 * 40, 4));
  ASSERT_FALSE(f.pull(44100 * 2));
  ASSERT_TRUE(f.source.seek(30000));
  ASSERT_TRUE(f.filter.seek(30000));
  const std::size_t fed = f.recorder->frames.size();
  // 30 s into the song is sample 2646000 of the interleaved stereo data, where the source now
  // reads.
  f.passed = 44100 * 2 * 30;
  ASSERT_TRUE(f.pull());
  // Ten more seconds pass through without a new frame, because a fingerprint with a gap would not
  // describe the song.
  EXPECT_EQ(fed, f.recorder->frames.size());
  EXPECT_EQ(nullptr, f.filter.fingerprint().first);
  EXPECT_EQ(0u, f.filter.fingerprint().second);
  EXPECT_TRUE(f.filter.fingerprint_bytes().empty());
}

TEST(AudioFingerprinterFilterTest, DisabledOnlyPassesAudioThrough) {
  fingerprint_fixture f(false, 48000, 2, noise(48000 * 2 * 2, 5));
  ASSERT_TRUE(f.pull());
  // This reads through `recorder`, so the factory must have been called even though fingerprinting
  // is disabled.
  EXPECT_TRUE(f.recorder->frames.empty());
  const auto fp = f.filter.fingerprint();
  EXPECT_EQ(0u, fp.second);
}

TEST(AudioFingerprinterFilterTest, UnconvertibleRateTurnsFingerprintingOff) {
  // This rate has no small whole-number ratio to 5512.5 Hz. The fixture still expects init to
  // succeed: the audio plays on and only the fingerprint is given up, whereas the zero rate and
  // zero channel count below are refused.
  fingerprint_fixture f(true, 997331, 1, noise(997331, 6));
  ASSERT_TRUE(f.pull());
  EXPECT_TRUE(f.recorder->frames.empty());
  AudioFingerprinterFilter refused;
  EXPECT_FALSE(refused.init(true, 0, 2));
  EXPECT_FALSE(refused.init(true, 44100, 0));
}

TEST(AudioFingerprinterFilterTest, CloseAndInitAgainForTheNextSong) {
  fingerprint_fixture f(true, 22050, 1, noise(22050 * 2, 7));
  ASSERT_TRUE(f.pull());
  f.filter.close();
  EXPECT_EQ(nullptr, f.filter.input_pin(0));
  f.source.close();
  // The fixture checks against `pcm` from `passed` on, so both must be set for the new song before
  // the next pull.
  f.pcm = noise(22050 * 2, 8);
  f.passed = 0;
  f.source.init(22050, 1, f.pcm);
  ASSERT_TRUE(f.filter.init(true, 22050, 1));
  ASSERT_TRUE(testing::connect(f.source, f.filter));
  f.recorder->frames.clear();
  ASSERT_TRUE(f.pull());
  // 22050 Hz decimates by 4, so 44100 samples give 11018 and these give 141 frames. Samples left
  // over from the first song would raise the count.
  EXPECT_EQ(frames_for((22050 * 2 - 32) / 4 + 1), f.recorder->frames.size());
}

}  // namespace
}  // namespace core2
