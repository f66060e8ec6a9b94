#include "audioplayer/ffmpeg_load_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/macros.h>
}

#include "audioplayer/ffmpeg_library.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using std::chrono::milliseconds;

const char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
const char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char kAvformat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// How a copy that a damaged library ended is described: by its signal; a
// sanitizer's handler turns the fault into an exit with a code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kDamaged[] = "without an answer";
#else
const char kDamaged[] = "ended by signal 7 (Bus error) without an answer";
#endif

bool avformat_in_process() {
  void* handle = ::dlopen(kAvformat, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// The environment this process started with, its library path naming
// `folder` alone.
std::vector<std::string> with_library_path(const std::string& folder) {
  std::vector<std::string> environment;
  for (const std::string& variable : startup_environment())
    if (variable.rfind("LD_LIBRARY_PATH=", 0) != 0) environment.push_back(variable);
  environment.push_back("LD_LIBRARY_PATH=" + folder);
  return environment;
}

// Writes the first half of the installed library `name` under its name
// into `folder`: a copy cut short.
std::string cut_in_half(const char* name, const std::string& folder) {
  const boost::filesystem::path real =
      boost::filesystem::canonical(std::string(HV_FFMPEG_LIBDIR) + "/" + name);
  std::ifstream in(real.string(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), bytes.size() / 2);
  return folder;
}

// The children the calling thread started and has not reaped.
std::string children_of_this_thread() {
  std::ifstream in("/proc/thread-self/children");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct probe_case {
  const char* what;
  // Fills the folder that goes first on the copy's library path.
  std::function<std::string(const std::string& folder)> folder;
  milliseconds limit;
  ffmpeg_probe_result::outcome_kind outcome;
  const char* reason;  // a part of the reason
};

// The copy tells each installation apart, without a library mapped here:
// the installed libraries load; a library cut short (each of the three)
// ends the copy, a library without FFmpeg's calls or an empty one is
// refused by the copy's load, and a load that never ends is killed at the
// limit. No copy is left behind. Cut copies had ended the process that
// loaded them with SIGBUS, in dlopen.
TEST(FfmpegLoadProbe, TellsUsableFromDamagedInstallations) {
  const milliseconds limit = kFfmpegLoadProbeLimit;
  const probe_case cases[] = {
      {"the installed libraries", [](const std::string& folder) { return folder; }, limit,
       ffmpeg_probe_result::usable, ""},
      {"libavutil cut in half", [](const std::string& f) { return cut_in_half(kAvutil, f); }, limit,
       ffmpeg_probe_result::unusable, kDamaged},
      {"libavcodec cut in half", [](const std::string& f) { return cut_in_half(kAvcodec, f); },
       limit, ffmpeg_probe_result::unusable, kDamaged},
      {"libavformat cut in half", [](const std::string& f) { return cut_in_half(kAvformat, f); },
       limit, ffmpeg_probe_result::unusable, kDamaged},
      {"a libavformat without FFmpeg's calls",
       [](const std::string&) { return std::string(HV_BROKEN_FFMPEG_DIR); }, limit,
       ffmpeg_probe_result::unusable, "av_find_best_stream is missing"},
      {"an empty libavformat",
       [](const std::string& folder) {
         std::ofstream(folder + "/" + kAvformat);
         return folder;
       },
       limit, ffmpeg_probe_result::unusable, "file too short"},
      {"a libavformat whose load never ends",
       [](const std::string&) { return std::string(HV_HUNG_FFMPEG_DIR); }, milliseconds(300),
       ffmpeg_probe_result::unusable, "did not end within 300 ms"},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::temp_dir dir;
    const ffmpeg_probe_result result =
        probe_ffmpeg_load(c.limit, with_library_path(c.folder(dir.path().string())));
    EXPECT_EQ(c.outcome, result.outcome) << result.reason;
    EXPECT_NE(std::string::npos, result.reason.find(c.reason)) << result.reason;
    EXPECT_EQ("", children_of_this_thread()) << "a copy was left behind";
  }
  EXPECT_FALSE(avformat_in_process()) << "the probe loaded FFmpeg here";
  EXPECT_EQ(0, ffmpeg_loads());
}

// The copy looks for the libraries where this process's loader looks: in
// the library path the process started with, which a later setenv does
// not change. A library path set while the process runs names a folder
// with a cut libavformat: the copy, as this process, does not look there,
// and the libraries load in both.
TEST(FfmpegLoadProbe, SearchesWhereThisProcessLoads) {
  testing::temp_dir dir;
  cut_in_half(kAvformat, dir.path().string());
  ASSERT_EQ(0, ::setenv("LD_LIBRARY_PATH", dir.path().c_str(), 1));
  const ffmpeg_probe_result result =
      probe_ffmpeg_load(kFfmpegLoadProbeLimit, startup_environment());
  EXPECT_EQ(ffmpeg_probe_result::usable, result.outcome) << result.reason;
  EXPECT_TRUE(ffmpeg_available()) << ffmpeg_load_error();
  EXPECT_EQ(1, ffmpeg_loads());
}

}  // namespace
}  // namespace core2
