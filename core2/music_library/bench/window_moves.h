// What the library benchmarks measure of a view while the library is busy
// (an import, a merge of another device's library): the time from a view's
// request of a row outside its window until the row can be read.
//
//   window_scroller view(*songs);
//   std::vector<double> times = view.run(done);  // until `done` is set
//   double p99 = percentile(times, 0.99);
//
// Threads: run() on one thread (the view's); `done` set from any other.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_WINDOW_MOVES_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_WINDOW_MOVES_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "music_library/bench/bench_report.h"
#include "music_library/collections_manager.h"

namespace core2 {
namespace bench {

// The value below which the fraction `p` of `v` lies.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * p))];
}

// A view scrolling through a song list: jumps to random rows outside the
// window and times each move until the row is readable.
class window_scroller {
 public:
  explicit window_scroller(song_collection& songs) : _songs(songs) {
    _connection = collections_manager::instance().connect_collection_updated(
        [this](cached_collection_base* c, bool) {
          if (c != &_songs && c != nullptr) return;
          std::lock_guard<std::mutex> guard(_lock);
          _updated.notify_all();
        });
  }
  ~window_scroller() { _connection.disconnect(); }

  // Moves for `time` (the quiet baseline); the moves' times in
  // milliseconds.
  std::vector<double> run_for(std::chrono::milliseconds time) {
    std::atomic<bool> done{false};
    std::thread timer([&] {
      std::this_thread::sleep_for(time);
      done = true;
    });
    std::vector<double> times = run(done);
    timer.join();
    return times;
  }

  // Moves until `done` is set; the moves' times in milliseconds. An empty
  // list is waited on, untimed.
  std::vector<double> run(const std::atomic<bool>& done) {
    std::vector<double> times;
    std::mt19937 random(11);
    song_metadata m;
    while (!done.load()) {
      const std::uint32_t count = _songs.count();
      if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::uint32_t index = static_cast<std::uint32_t>(random() % count);
      const auto start = clock_type::now();
      if (_songs.get(index, m, true)) continue;  // already in the window
      std::unique_lock<std::mutex> guard(_lock);
      const auto give_up = start + std::chrono::seconds(30);
      while (!_songs.get(index, m, false) && clock_type::now() < give_up) {
        // Between announcements the row may arrive with a re-query's
        // window: look again every millisecond.
        _updated.wait_for(guard, std::chrono::milliseconds(1));
      }
      times.push_back(milliseconds_since(start));
      guard.unlock();
      // A brisk user's pace.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return times;
  }

 private:
  song_collection& _songs;
  std::mutex _lock;
  std::condition_variable _updated;
  boost::signals2::connection _connection;
};

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_WINDOW_MOVES_H_
