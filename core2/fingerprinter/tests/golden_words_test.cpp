// The words and masks of a generated fixture, committed in
// tests/data/golden_words.txt when the analysis was written. Stored
// fingerprints must keep matching new ones, so any change here is a change
// of the stored format: the file is never regenerated to make this pass.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprinter/subband_fingerprinter.h"

namespace core2 {
namespace {

// Four seconds at 5512.5 Hz of two triangle-wave voices changing pitch,
// one decaying, over noise; integer arithmetic only, so the fixture is the
// same on every machine and library.
std::vector<float> fixture() {
  std::vector<float> out(22050);
  std::uint32_t random = 12345;
  auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  std::uint32_t phase1 = 0, phase2 = 0, step1 = 0, step2 = 0;
  int envelope = 0;
  auto triangle = [](std::uint32_t phase) {
    const int t = static_cast<int>(phase >> 16);
    return (t < 32768 ? t : 65535 - t) - 16384;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % 1400 == 0) {
      step1 = 233000000u + (next() >> 8) % 1400000000u;
      envelope = 256;
    }
    if (i % 2100 == 0) step2 = 233000000u + (next() >> 8) % 1400000000u;
    if (i % 16 == 0 && envelope > 40) --envelope;
    phase1 += step1;
    phase2 += step2;
    const int noise = static_cast<int>(next() >> 20) - 2048;
    int s = triangle(phase1) * envelope / 256 + triangle(phase2) / 3 + noise;
    s = s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
    out[i] = static_cast<float>(s) / 32768.0f;
  }
  return out;
}

struct collector : FPProcessor {
  int process_subfingerprint(std::uint32_t bits, std::uint32_t mask) override {
    char line[24];
    std::snprintf(line, sizeof line, "%08" PRIx32 " %08" PRIx32 "\n", bits, mask);
    text += line;
    return 0;
  }
  std::string text;
};

TEST(GoldenWordsTest, TheFixtureGivesTheCommittedWordsAndMasks) {
  const std::vector<float> signal = fixture();
  collector c;
  SubbandFingerprinter fp(&c, true, 300, 2000);
  for (std::size_t at = 0; at + SubbandFingerprinter::kFrameLength <= signal.size();
       at += SubbandFingerprinter::kFrameStep) {
    fp.process_frame(&signal[at]);
  }
  const std::string path = std::string(FINGERPRINTER_TEST_DATA) + "/golden_words.txt";
  std::ifstream in(path);
  if (!in) {
    std::ofstream(path + ".new") << c.text;
    FAIL() << "no " << path << "; wrote what this build computes to " << path << ".new";
  }
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(313u, c.text.size() / 18);
  EXPECT_EQ(expected.str(), c.text);
}

}  // namespace
}  // namespace core2
