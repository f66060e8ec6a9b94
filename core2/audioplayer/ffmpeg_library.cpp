#include "audioplayer/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

extern "C" {
#include <libavutil/macros.h>
}

#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The shared libraries of the major versions the headers describe.
const char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
const char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char kAvformat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

struct library {
  bool loaded = false;
  std::string error;
  ffmpeg_calls calls{};
};

// Opens `name`; null, with the reason in `error`, when it cannot be.
void* open_library(const char* name, std::string* error) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : name;
  }
  return handle;
}

std::atomic<int> g_loads{0};
std::atomic<bool> g_failed{false};

library load() {
  g_loads.fetch_add(1);
  library lib;
  // Each library before the ones that need it.
  void* const avutil = open_library(kAvutil, &lib.error);
  void* const avcodec = avutil ? open_library(kAvcodec, &lib.error) : nullptr;
  void* const avformat = avcodec ? open_library(kAvformat, &lib.error) : nullptr;
  if (avformat != nullptr) {
#define HV_FFMPEG_RESOLVE(library, name)                                                  \
  if (lib.error.empty()) {                                                                \
    lib.calls.name = reinterpret_cast<decltype(lib.calls.name)>(::dlsym(library, #name)); \
    if (lib.calls.name == nullptr) lib.error = std::string(#name) + " is missing";        \
  }
    HV_FFMPEG_CALLS(HV_FFMPEG_RESOLVE)
#undef HV_FFMPEG_RESOLVE
  }
  if (!lib.error.empty()) {
    // What was loaded stays: a library cannot always be unloaded safely.
    write_error_log("ffmpeg: FFmpeg cannot be loaded, nothing will be played: %s",
                    lib.error.c_str());
    lib.calls = ffmpeg_calls{};
    g_failed.store(true);
    return lib;
  }
  // Nothing of FFmpeg's own on the terminal; the network layer for peer
  // streams.
  lib.calls.av_log_set_level(AV_LOG_QUIET);
  lib.calls.avformat_network_init();
  lib.loaded = true;
  return lib;
}

const library& the_library() {
  static const library lib = load();
  return lib;
}

}  // namespace

bool ffmpeg_available() { return the_library().loaded; }

const std::string& ffmpeg_load_error() { return the_library().error; }

const ffmpeg_calls& ffmpeg() {
  const library& lib = the_library();
  HV_ASSERT(lib.loaded);
  return lib.calls;
}

bool ffmpeg_load_failed() { return g_failed.load(); }

int ffmpeg_loads() { return g_loads.load(); }

}  // namespace core2
