#include "audioplayer/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/macros.h>
}

#include "utils/log.h"

namespace core2 {
namespace {

// The shared libraries of the major versions the headers describe.
const char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
const char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char kAvformat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

[[noreturn]] void cannot_load(const std::string& what) {
  write_error_log("ffmpeg: %s", what.c_str());
  std::fprintf(stderr, "FFmpeg cannot be loaded: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void* open_library(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) cannot_load(::dlerror());
  return handle;
}

std::atomic<int> g_loads{0};

ffmpeg_calls load() {
  g_loads.fetch_add(1);
  // Each library before the ones that need it.
  void* const avutil = open_library(kAvutil);
  void* const avcodec = open_library(kAvcodec);
  void* const avformat = open_library(kAvformat);
  ffmpeg_calls calls;
#define HV_FFMPEG_RESOLVE(library, name)                                        \
  calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(library, #name)); \
  if (calls.name == nullptr) cannot_load(std::string(#name) + " is missing");
  HV_FFMPEG_CALLS(HV_FFMPEG_RESOLVE)
#undef HV_FFMPEG_RESOLVE
  // Nothing of FFmpeg's own on the terminal; the network layer for peer
  // streams.
  calls.av_log_set_level(AV_LOG_QUIET);
  calls.avformat_network_init();
  return calls;
}

}  // namespace

const ffmpeg_calls& ffmpeg() {
  static const ffmpeg_calls calls = load();
  return calls;
}

int ffmpeg_loads() { return g_loads.load(); }

}  // namespace core2
