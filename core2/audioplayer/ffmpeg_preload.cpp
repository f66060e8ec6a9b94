/*
 * Runs ffmpeg_available() on an owned thread, publishes its answer through two atomics, then logs
 * a success and calls back.
 */
#include "audioplayer/ffmpeg_preload.h"

#include <chrono>
#include <utility>

#include "audioplayer/ffmpeg_library.h"
#include "utils/background_thread.h"
#include "utils/log.h"

namespace core2 {

// `_thread` is declared last, so both flags are initialized before the lambda can store to them.
ffmpeg_preload::ffmpeg_preload(std::function<void(bool available)> loaded)
    : _thread([this, loaded = std::move(loaded)] {
        // Never in the way of the window or the audio callback.
        run_as_background_thread();
        const auto begin = std::chrono::steady_clock::now();
        const bool available = ffmpeg_available();
        // Stored before `_done`, so whoever sees done() true reads the final answer.
        _available.store(available);
        _done.store(true);
        if (available) {
          write_log("ffmpeg_preload: FFmpeg loaded in %lld ms",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - begin)
                                               .count()));
        }
        if (loaded) loaded(available);
      }) {}

// The lambda uses `this`, so the members must outlive it, callback included.
ffmpeg_preload::~ffmpeg_preload() { _thread.join(); }

}  // namespace core2
