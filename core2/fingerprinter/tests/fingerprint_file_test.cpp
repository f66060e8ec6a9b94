// The fingerprint_file tool prints what the fingerprint renderer computes
// for the file's samples, one hex word a line, and fails plainly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audioplayer/fp_renderer_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

// The tool's standard output and exit status.
std::string run_tool(const std::string& arguments, int* status) {
  // The shell drops standard error, so the caller compares standard output alone and error
  // messages cannot upset the match.
  const std::string command = std::string(FINGERPRINT_FILE_TOOL) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose gives an encoded wait status, not the exit code: exit 2 must be unpacked to 2, and a
  // tool killed by a signal becomes -1, which matches no expected status.
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(FingerprintFileTest, PrintsTheRendererWordsOfTheFile) {
  const testing::temp_dir folder;
  const std::string path = folder.file("tone.wav");
  const int rate = 22050, channels = 2;
  const std::size_t frames = rate * 3;
  testing::write_wav(path, rate, channels, frames);

  testing::pcm_memory_source source;
  source.init(rate, channels, testing::tone_samples(rate, channels, frames));
  FPRendererFilter renderer;
  ASSERT_TRUE(renderer.init(rate, channels));
  ASSERT_TRUE(testing::connect(source, renderer));
  ASSERT_TRUE(renderer.start());
  const auto fp = renderer.fingerprint();
  ASSERT_GT(fp.second, 0u);
  std::string expected;
  // The size is in bytes and each word takes four, so 40 bytes give 10 lines; zero padding keeps
  // each line at eight digits.
  for (std::size_t i = 0; i < fp.second / 4; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%08x\n", static_cast<unsigned>(fp.first[i]));
    expected += line;
  }

  int status = -1;
  // The single quotes keep a path with spaces as one shell argument; a path that itself holds a
  // single quote would break this.
  EXPECT_EQ(expected, run_tool("'" + path + "'", &status));
  EXPECT_EQ(0, status);
}

TEST(FingerprintFileTest, FailsForMissingShortAndUnreadableInput) {
  const testing::temp_dir folder;
  const std::string shorter = folder.file("short.wav");
  // 44100 / 5512.5 is 8, so these 4000 samples shrink to about 500.
  testing::write_wav(shorter, 44100, 1, 4000);  // under 2048 samples at 5512.5 Hz
  testing::write_text(folder.file("junk.mp3"), std::string(5000, 'x'));
  const struct {
    std::string arguments;
    int status;
  } cases[] = {
      {"", 2},
      {"'" + folder.file("missing.wav") + "'", 1},
      {"'" + shorter + "'", 1},
      {"'" + folder.file("junk.mp3") + "'", 1},
  };
  for (const auto& c : cases) {
    int status = -1;
    // A failing run must leave standard output empty, so a partial fingerprint fails the test even
    // when the exit status is right.
    EXPECT_EQ("", run_tool(c.arguments, &status)) << c.arguments;
    EXPECT_EQ(c.status, status) << c.arguments;
  }
}

}  // namespace
}  // namespace core2
