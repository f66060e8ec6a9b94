// ffmpeg_preload: loads FFmpeg's libraries (ffmpeg_library.h) on a
// background thread of its own, so that the first song played after a
// start does not wait for the load (about 130 shared libraries, a quarter
// of a second of CPU). The desktop makes one once its window has shown the
// library and has nothing else to do.
//
//   core2::ffmpeg_preload preload;  // returns at once
//
// The load is ffmpeg()'s own, under its once-guard: a song opened while
// the preload runs waits for the same load, and the libraries are loaded
// once whoever comes first.
//
// Threads: made and destroyed on one thread; the destructor waits for the
// load to end (at most the load's own time). done() may be called from
// any thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_

#include <atomic>
#include <thread>

namespace core2 {

class ffmpeg_preload {
 public:
  ffmpeg_preload();
  ~ffmpeg_preload();
  ffmpeg_preload(const ffmpeg_preload&) = delete;
  ffmpeg_preload& operator=(const ffmpeg_preload&) = delete;

  // Whether the libraries are loaded.
  bool done() const { return _done.load(); }

 private:
  std::atomic<bool> _done{false};
  std::thread _thread;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_PRELOAD_H_
