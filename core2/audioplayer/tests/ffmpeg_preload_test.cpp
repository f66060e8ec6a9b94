#include "audioplayer/ffmpeg_preload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

extern "C" {
#include <libavutil/macros.h>
}

#include "audioplayer/ffmpeg_library.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

bool avformat_in_process() {
  void* handle =
      ::dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// The preload loads the libraries on its own thread: nothing before it,
// everything once it is done, and a later use loads nothing again.
TEST(FfmpegPreload, LoadsTheLibrariesInTheBackground) {
  ASSERT_EQ(0, ffmpeg_loads()) << "nothing loads FFmpeg before it is used";
  ffmpeg_preload preload;
  ASSERT_TRUE(testing::wait_until([&] { return preload.done(); }));
  EXPECT_EQ(1, ffmpeg_loads());
  EXPECT_TRUE(avformat_in_process());
  AVFormatContext* context = ffmpeg().avformat_alloc_context();
  ASSERT_NE(nullptr, context);
  ffmpeg().avformat_close_input(&context);
  EXPECT_EQ(1, ffmpeg_loads());
}

// Songs opened while the preload runs (a double-click at once after the
// start) wait for the same load: the libraries are loaded once, and every
// caller gets the one table.
TEST(FfmpegPreload, UsesDuringThePreloadShareItsLoad) {
  ASSERT_EQ(0, ffmpeg_loads());
  std::vector<const ffmpeg_calls*> seen(4, nullptr);
  {
    ffmpeg_preload preload;
    std::vector<std::thread> users;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      users.emplace_back([&seen, i] { seen[i] = &ffmpeg(); });
    }
    for (std::thread& user : users) user.join();
  }
  EXPECT_EQ(1, ffmpeg_loads());
  for (const ffmpeg_calls* calls : seen) EXPECT_EQ(&ffmpeg(), calls);
  EXPECT_TRUE(avformat_in_process());
}

}  // namespace
}  // namespace core2
