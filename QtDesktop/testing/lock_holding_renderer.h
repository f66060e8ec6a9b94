// gui_test::LockHoldingRenderer: a renderer that holds the player core's
// lock on demand, for journeys that show what the window does with a choice
// the player drops (set_music_source answers false while another thread
// holds that lock, as a stream change does). The player asks the renderer
// for the position under that lock; hold() asks from a thread of its own
// and keeps it waiting there until release(). Other threads get their
// answer at once. Header-only, for programs that also link music_player.
//
//   gui_test::LockHoldingRenderer holding;
//   player.core().use_renderer(&holding);
//   holding.hold(player);   // ... the double-click the player drops ...
//   holding.release();
//   player.set_renderer(1);
//
// Threads: hold() and release() on the test's thread; the renderer's
// calls on any thread.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_LOCK_HOLDING_RENDERER_H_
#define HARMOVANTA_QTDESKTOP_TESTING_LOCK_HOLDING_RENDERER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "audio_renderer/audio_renderer.h"
#include "music_player/music_player.h"
#include "music_player/music_player_impl.h"

namespace gui_test {

class LockHoldingRenderer : public core2::audio_renderer {
 public:
  bool open(const std::string&, bool) override { return false; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  void seek(std::int64_t) override {}
  void set_volume(double) override {}
  int id() override { return 99; }
  std::int64_t position() override {
    std::unique_lock<std::mutex> hold(lock_);
    if (std::this_thread::get_id() != holder_) return 0;
    held_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return released_; });
    return 0;
  }
  // Holds the lock from a thread of its own until release().
  void hold(core2::music_player& player) {
    thread_ = std::thread([this, &player] {
      {
        std::lock_guard<std::mutex> guard(lock_);
        holder_ = std::this_thread::get_id();
      }
      // The core's own read: the facade answers a pending seek's target
      // without asking.
      player.core().position();
    });
    std::unique_lock<std::mutex> wait(lock_);
    changed_.wait(wait, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ~LockHoldingRenderer() override { release(); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread::id holder_;
  bool held_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_LOCK_HOLDING_RENDERER_H_
