// ffmpeg_load_probe: loads FFmpeg's libraries in a short-lived copy of
// this program, to learn whether this process can load them without
// touching a page of them here.
//
// A damaged library can end the process that loads it before dlopen could
// answer: a copy of libavformat cut short, of the right name and found
// first on the library path, is mapped past its end, and the loader's
// first touch of the missing pages stops the process with SIGBUS. So the
// first call of ffmpeg_available() (ffmpeg_library.h) asks this probe
// first and loads the libraries itself only when the copy loaded them
// cleanly.
//
//   ffmpeg_probe_result r = probe_ffmpeg_load(kFfmpegLoadProbeLimit, startup_environment());
//   if (r.outcome == ffmpeg_probe_result::unusable) ... r.reason ...
//
// The copy is this program's own file (/proc/self/exe) started with
// posix_spawn and the environment the process started with, which is the
// one its dynamic loader read (a later setenv does not change where dlopen
// looks), so it searches for the libraries as this process's dlopen
// would, through the same executable's run path. Before the program's own
// start (from a constructor of this file, ahead of every static object of
// the program and of main) it makes the load load_ffmpeg_here() makes,
// writes its answer on a pipe and ends; it makes no core dump and ends if
// this process ends.
//
// The answer: usable when the copy loaded every library and found every
// call; unusable, with the reason, when it could not (the loader's error,
// a call missing), when it ended by a signal or without its answer once
// it had begun, or when it had not ended within `limit` (it is then
// killed); not_run when no copy could be started, or it ended before it
// began (a process that is not its program's own file, such as one started
// through the loader by hand): this process cannot learn anything apart
// and loads the libraries itself, as it always did.
//
// Threads: probe_ffmpeg_load() may be called from any thread, also from
// several at once (each starts its own copy); it returns once the copy has
// ended, at most `limit` after its start.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LOAD_PROBE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LOAD_PROBE_H_

#include <chrono>
#include <string>
#include <vector>

namespace core2 {

// How long the copy may take: a load from a cold disk takes seconds, a
// copy that takes longer has hung.
constexpr std::chrono::seconds kFfmpegLoadProbeLimit{10};

struct ffmpeg_probe_result {
  enum outcome_kind { usable, unusable, not_run };
  outcome_kind outcome = not_run;
  // Why unusable or not_run.
  std::string reason;
  // From the start of the copy to its end.
  std::chrono::milliseconds elapsed{0};
};

// Starts the copy with `environment` ("NAME=value" each) and waits for its
// answer.
ffmpeg_probe_result probe_ffmpeg_load(std::chrono::milliseconds limit,
                                      const std::vector<std::string>& environment);

// The environment this process started with (/proc/self/environ); the
// current one when that cannot be read.
std::vector<std::string> startup_environment();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LOAD_PROBE_H_
