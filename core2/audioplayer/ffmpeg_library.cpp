/*
 * Loads FFmpeg on first need and keeps one table of its calls for the process. ffmpeg_available,
 * ffmpeg_load_error and ffmpeg go through the_library, whose first call runs load: a trial by
 * probe_ffmpeg_load, then load_ffmpeg_here unless the trial found the libraries unusable. Success
 * or failure, the outcome is kept and not tried again.
 */
#include "audioplayer/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

extern "C" {
#include <libavutil/macros.h>
}

#include "audioplayer/ffmpeg_load_probe.h"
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
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the global scope.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : name;
  }
  return handle;
}

// Kept outside the library object, so that reading them neither starts a load nor waits for one.
std::atomic<int> g_loads{0};
std::atomic<bool> g_failed{false};

library load() {
  g_loads.fetch_add(1);
  library lib;
  const ffmpeg_probe_result trial = probe_ffmpeg_load(kFfmpegLoadProbeLimit, startup_environment());
  if (trial.outcome == ffmpeg_probe_result::unusable) {
    lib.error = trial.reason;
  } else {
    if (trial.outcome == ffmpeg_probe_result::not_run)
      write_error_log("ffmpeg: the load could not be tried apart (%s); loading FFmpeg here",
                      trial.reason.c_str());
    else
      write_log("ffmpeg: a trial load took %lld ms", static_cast<long long>(trial.elapsed.count()));
    load_ffmpeg_here(&lib.calls, &lib.error);
  }
  // The error text is the only failure mark: load_ffmpeg_here clears it first and fills it when it
  // fails.
  if (!lib.error.empty()) {
    write_error_log("ffmpeg: FFmpeg cannot be loaded, nothing will be played: %s",
                    lib.error.c_str());
    // A missing call leaves the table partly filled; empty it so that no pointer from a failed
    // load remains.
    lib.calls = ffmpeg_calls{};
    g_failed.store(true);
    return lib;
  }
  lib.loaded = true;
  return lib;
}

const library& the_library() {
  // The language runs this initialiser once while other threads wait. Nothing under load may call
  // ffmpeg() or ffmpeg_available(), which would enter it again.
  static const library lib = load();
  return lib;
}

}  // namespace

bool load_ffmpeg_here(ffmpeg_calls* calls, std::string* error) {
  error->clear();
  // Each library before the ones that need it.
  void* const avutil = open_library(kAvutil, error);
  // After a failed open the later ones are skipped, so the error keeps the first reason.
  void* const avcodec = avutil ? open_library(kAvcodec, error) : nullptr;
  void* const avformat = avcodec ? open_library(kAvformat, error) : nullptr;
  if (avformat == nullptr) return false;
// The macro's library argument names one of the three handles above, so those variables must match
// the names in HV_FFMPEG_CALLS.
#define HV_FFMPEG_RESOLVE(library, name)                                          \
  calls->name = reinterpret_cast<decltype(calls->name)>(::dlsym(library, #name)); \
  if (calls->name == nullptr) {                                                   \
    *error = std::string(#name) + " is missing";                                  \
    return false;                                                                 \
  }
  HV_FFMPEG_CALLS(HV_FFMPEG_RESOLVE)
#undef HV_FFMPEG_RESOLVE
  // Nothing of FFmpeg's own on the terminal; the network layer for peer
  // streams.
  calls->av_log_set_level(AV_LOG_QUIET);
  calls->avformat_network_init();
  return true;
}

bool ffmpeg_available() { return the_library().loaded; }

const std::string& ffmpeg_load_error() { return the_library().error; }

const ffmpeg_calls& ffmpeg() {
  const library& lib = the_library();
  HV_ASSERT(lib.loaded);
  return lib.calls;
}

// False also before the first load and while one is still running.
bool ffmpeg_load_failed() { return g_failed.load(); }

int ffmpeg_loads() { return g_loads.load(); }

}  // namespace core2
