#include "fingerprinter/subband_fingerprinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace core2 {
namespace {

const double kPi = 3.14159265358979323846;
constexpr int kFrame = SubbandFingerprinter::kFrameLength;
constexpr int kStep = SubbandFingerprinter::kFrameStep;

struct collector : FPProcessor {
  int process_subfingerprint(std::uint32_t bits, std::uint32_t mask) override {
    words.push_back(bits);
    masks.push_back(mask);
    return answer;
  }
  std::vector<std::uint32_t> words, masks;
  int answer = 0;
};

// A few seconds of changing tones over noise at the analysis rate.
std::vector<float> music(int samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> pitch(250, 2100), noise(-0.05, 0.05);
  std::vector<float> out(samples);
  double f1 = pitch(random), f2 = pitch(random), p1 = 0, p2 = 0;
  for (int i = 0; i < samples; ++i) {
    if (i % 1500 == 0) f1 = pitch(random);
    if (i % 2300 == 0) f2 = pitch(random);
    p1 += 2 * kPi * f1 / SubbandFingerprinter::kSampleRate;
    p2 += 2 * kPi * f2 / SubbandFingerprinter::kSampleRate;
    out[i] = static_cast<float>(0.4 * std::sin(p1) + 0.3 * std::sin(p2) + noise(random));
  }
  return out;
}

// Every frame of `signal`, one every 64 samples.
void run(SubbandFingerprinter& fp, const std::vector<float>& signal) {
  for (std::size_t at = 0; at + kFrame <= signal.size(); at += kStep) fp.process_frame(&signal[at]);
}

collector fingerprint(const std::vector<float>& signal, bool mask = true) {
  collector c;
  SubbandFingerprinter fp(&c, mask, 300, 2000);
  run(fp, signal);
  return c;
}

TEST(SubbandFingerprinterTest, SilenceGivesZeroWordsAndTheTenLowestBandsMasked) {
  const collector c = fingerprint(std::vector<float>(kFrame + 5 * kStep, 0.0f));
  ASSERT_EQ(6u, c.words.size());
  for (std::size_t i = 0; i < c.words.size(); ++i) {
    EXPECT_EQ(0u, c.words[i]) << i;
    EXPECT_EQ(1023u, c.masks[i]) << i;
  }
}

// The words and masks depend only on the relative energies: scaling by a
// power of two is exact throughout, so halving the gain changes no bit.
TEST(SubbandFingerprinterTest, HalfTheGainGivesTheSameWordsAndMasks) {
  const std::vector<float> signal = music(6000, 1);
  const collector full = fingerprint(signal);
  for (float gain : {0.5f, 0.25f, 2.0f}) {
    std::vector<float> scaled = signal;
    for (float& v : scaled) v *= gain;
    const collector c = fingerprint(scaled);
    EXPECT_EQ(full.words, c.words) << gain;
    EXPECT_EQ(full.masks, c.masks) << gain;
  }
  // The words carry information: they are not all alike.
  std::size_t ones = 0;
  for (std::uint32_t w : full.words) ones += __builtin_popcount(w);
  EXPECT_GT(ones, full.words.size() * 8);
  EXPECT_LT(ones, full.words.size() * 24);
}

TEST(SubbandFingerprinterTest, ResetBehavesAsAFreshFingerprinter) {
  const std::vector<float> first = music(5000, 2);
  const std::vector<float> second = music(5000, 3);
  const collector fresh = fingerprint(second);

  collector c;
  SubbandFingerprinter fp(&c, true, 300, 2000);
  run(fp, first);
  const std::size_t before = c.words.size();
  fp.reset();
  run(fp, second);
  EXPECT_EQ(fresh.words, std::vector<std::uint32_t>(c.words.begin() + before, c.words.end()));
  EXPECT_EQ(fresh.masks, std::vector<std::uint32_t>(c.masks.begin() + before, c.masks.end()));
}

TEST(SubbandFingerprinterTest, WithoutMasksTheMaskIsZero) {
  const std::vector<float> signal = music(4000, 4);
  const collector masked = fingerprint(signal, true);
  const collector plain = fingerprint(signal, false);
  EXPECT_EQ(masked.words, plain.words);
  EXPECT_EQ(std::vector<std::uint32_t>(plain.words.size(), 0u), plain.masks);
  for (std::uint32_t m : masked.masks) EXPECT_EQ(10, __builtin_popcount(m));
}

// A tone rising out of silence in band m: band m gained against both
// neighbours, so decision m (m against m + 1) is 1 and decision m - 1 is 0;
// those two are the most reliable, so the mask leaves them out.
TEST(SubbandFingerprinterTest, ABandGainingEnergySetsItsBit) {
  for (int band : {1, 10, 20, 31}) {
    collector c;
    SubbandFingerprinter fp(&c, true, 300, 2000);
    const double hz = std::sqrt(fp.edge(band - 1) * fp.edge(band));
    std::vector<float> tone(kFrame);
    for (int i = 0; i < kFrame; ++i) {
      tone[i] =
          static_cast<float>(0.5 * std::sin(2 * kPi * hz * i / SubbandFingerprinter::kSampleRate));
    }
    const std::vector<float> kept = tone;
    c.answer = 7;
    EXPECT_EQ(7, fp.process_frame(tone.data())) << "answers the callback's answer";
    EXPECT_EQ(kept, tone) << "the frame is not modified";
    ASSERT_EQ(1u, c.words.size());
    EXPECT_TRUE(c.words[0] & (1u << band)) << band;
    EXPECT_FALSE(c.words[0] & (1u << (band - 1))) << band;
    EXPECT_FALSE(c.masks[0] & (3u << (band - 1))) << band;
    // The same tone again: nothing changed, every decision is within
    // rounding of zero.
    fp.process_frame(tone.data());
    EXPECT_EQ(0u, c.words[1] & (3u << (band - 1))) << band;
  }
}

TEST(SubbandFingerprinterTest, BandEdgesAndBinPositions) {
  collector c;
  SubbandFingerprinter fp(&c, true, 300, 2000);
  const struct {
    int band;
    double edge, upper_bin;
  } cases[] = {
      {0, 317.75, 118.05}, {1, 336.55, 125.04}, {31, 1888.27, 701.53}, {32, 2000.0, 743.04}};
  for (const auto& k : cases) {
    EXPECT_NEAR(k.edge, fp.edge(k.band), 0.005) << k.band;
    EXPECT_NEAR(k.upper_bin, fp.upper_bin(k.band), 0.005) << k.band;
  }
  EXPECT_NEAR(111.46, fp.lower_bin(0), 0.005);
  EXPECT_EQ(2000.0f, static_cast<float>(fp.edge(32)));
  // Geometric spacing from 300 to 2000 Hz; each band starts where the
  // previous one ends; positions are float(float(hz) * 2048 / 5512.5).
  const double ratio = std::pow(2000.0 / 300.0, 1.0 / 33);
  for (int m = 0; m < SubbandFingerprinter::kBands; ++m) {
    EXPECT_NEAR(300 * std::pow(ratio, m + 1), fp.edge(m), 1e-9) << m;
    EXPECT_EQ(m == 0 ? SubbandFingerprinter::bin_position(300) : fp.upper_bin(m - 1),
              fp.lower_bin(m))
        << m;
    const float hz = static_cast<float>(fp.edge(m));
    EXPECT_EQ(static_cast<float>(static_cast<double>(hz) * 2048 / 5512.5), fp.upper_bin(m)) << m;
  }
}

// The partial bins: the lowest counts with its share above the lower edge,
// the highest with its share above the upper edge (not below it), as the
// stored fingerprints were computed.
TEST(SubbandFingerprinterTest, BandEnergyWeighsThePartialBins) {
  const float lo = 111.46f, hi = 118.05f;
  const struct {
    int bin;  // -1: every bin 1
    double energy;
  } cases[] = {
      {-1, 7.0 - (lo - 111) + (119 - hi)},
      {111, 1.0 - (lo - 111)},
      {114, 1.0},
      {118, 119 - hi},
      {110, 0.0},
      {119, 0.0},
  };
  for (const auto& k : cases) {
    std::vector<float> power(1024, k.bin < 0 ? 1.0f : 0.0f);
    if (k.bin >= 0) power[k.bin] = 1.0f;
    EXPECT_NEAR(k.energy, SubbandFingerprinter::band_energy(power.data(), lo, hi), 1e-6) << k.bin;
  }
  // A band within one bin: that bin, less its part below the lower edge,
  // plus its part above the upper edge.
  std::vector<float> power(1024, 0.0f);
  power[200] = 4.0f;
  EXPECT_NEAR(4.0 * ((1.0 - 0.25) + (201 - 200.5) - 1.0),
              SubbandFingerprinter::band_energy(power.data(), 200.25f, 200.5f), 1e-6);
}

// Decision m compares the change of band m against band m + 1 since the
// previous frame, not the bands' levels.
TEST(SubbandFingerprinterTest, DecisionsFollowTheChangeSinceThePreviousFrame) {
  const std::vector<float> signal = music(kFrame + 40 * kStep, 5);
  collector c;
  SubbandFingerprinter fp(&c, true, 300, 2000);
  run(fp, signal);
  // A frame repeated: every difference is exactly zero, so the word is 0
  // and the ten lowest bands take the mask's ties.
  std::vector<float> frame(signal.begin(), signal.begin() + kFrame);
  fp.process_frame(frame.data());
  fp.process_frame(frame.data());
  EXPECT_EQ(0u, c.words.back());
  EXPECT_EQ(1023u, c.masks.back());
}

}  // namespace
}  // namespace core2
