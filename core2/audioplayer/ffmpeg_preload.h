// ffmpeg_preload: loads FFmpeg's libraries (ffmpeg_library.h) on a
// background thread of its own, so that the first song played after a
// start does not wait for the load (about 130 shared libraries, a quarter
// of a second of CPU). The desktop makes one once its window has shown the
// library and has nothing else to do, and learns from it whether playback
// is available at all (a broken installation of FFmpeg).
//
//   core2::ffmpeg_preload preload([](bool available) { ... });  // returns at once
//
// The load is ffmpeg()'s own, under its once-guard: a song opened while
// the preload runs waits for the same load, and the libraries are loaded
// once whoever comes first.
//
// Threads: made and destroyed on one thread; the destructor waits for the
// load to end (at most the load's own time, after a trial in a copy of the
// program that is ended at kFfmpegLoadProbeLimit if it hangs). The callback runs on the
// preload's thread once the load has ended. done() and available() may be
// called from any thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_

#include <atomic>
#include <functional>
#include <thread>

namespace core2 {

class ffmpeg_preload {
 public:
  // `loaded`, when given, is told whether the libraries could be loaded.
  explicit ffmpeg_preload(std::function<void(bool available)> loaded = nullptr);
  ~ffmpeg_preload();
  ffmpeg_preload(const ffmpeg_preload&) = delete;
  ffmpeg_preload& operator=(const ffmpeg_preload&) = delete;

  // Whether the load has ended.
  bool done() const { return _done.load(); }
  // Once done: whether the libraries are loaded.
  bool available() const { return _available.load(); }

 private:
  std::atomic<bool> _done{false};
  std::atomic<bool> _available{false};
  std::thread _thread;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_
