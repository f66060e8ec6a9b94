#include "audioplayer/fileutf_input.h"

#include <string>

#include <gtest/gtest.h>

#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

TEST(FileutfInputTest, PathOfUrl) {
  EXPECT_EQ("/music/a ♫.mp3", fileutf_path("fileutf:///music/a ♫.mp3"));
  EXPECT_EQ("/music/a.mp3", fileutf_path("/music/a.mp3"));
  EXPECT_EQ("", fileutf_path("fileutf://"));
}

TEST(FileutfInputTest, ReadsAndSeeksTheFile) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("ünï ♫.bin");
  testing::write_text(path, "0123456789");
  fileutf_input input;
  ASSERT_TRUE(input.open(kFileutfScheme + path));
  ASSERT_NE(nullptr, input.io());
  EXPECT_EQ(10, input.size());

  std::uint8_t buffer[16];
  const struct {
    std::int64_t offset;
    int whence;
    std::int64_t answer;
  } seeks[] = {
      {AVSEEK_SIZE, AVSEEK_SIZE, 10},
      {4, SEEK_SET, 4},
      {2, SEEK_CUR, 6},
      {-3, SEEK_END, 7},
      {0, 99, AVERROR(EINVAL)},
      {-20, SEEK_SET, AVERROR(EINVAL)},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(s.answer, fileutf_input::fileutf_seek(&input, s.offset, s.whence)) << s.whence;
  }
  EXPECT_EQ(10, fileutf_input::fileutf_seek(&input, 0, AVSEEK_SIZE | AVSEEK_FORCE));
  ASSERT_EQ(3, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));  // from 7
  EXPECT_EQ('7', buffer[0]);
  EXPECT_EQ(AVERROR_EOF, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
}

TEST(FileutfInputTest, OpensOnlyExistingRegularFiles) {
  core2::testing::temp_dir dir;
  fileutf_input input;
  EXPECT_FALSE(input.open(kFileutfScheme + dir.file("missing")));
  EXPECT_FALSE(input.open(kFileutfScheme + dir.path().string()));
  EXPECT_FALSE(input.open(kFileutfScheme));
  EXPECT_FALSE(input.open(std::string("fileutf:///dev/null")));
  EXPECT_EQ(nullptr, input.io());
}

}  // namespace
}  // namespace core2
