// core2::play_queue: the play queue, an ordinary playlist of the library
// (named by the setting play_queue_playlist_name) whose songs play before
// anything the current music source offers. The queue resolves its
// playlist once, when it is created; the setting must be stored before.
//
// Threads: instance() may be called from any thread; the playlist id never
// changes afterwards.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_

#include <cstdint>

namespace core2 {

class play_queue {
 public:
  // The process-wide queue; the first call finds or creates its playlist
  // (local, not hidden, not read-only) on the calling thread's connection.
  static play_queue& instance();

  play_queue(const play_queue&) = delete;
  play_queue& operator=(const play_queue&) = delete;

  // The queue playlist's id; -1 when it could be neither found nor made.
  std::int64_t playlist_id() const { return _playlist_id; }

 private:
  play_queue();

  std::int64_t _playlist_id = -1;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_
