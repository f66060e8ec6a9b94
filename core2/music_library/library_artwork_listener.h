// core2::library_artwork_listener: the artwork look-ups the music library
// asks of the artwork service above it (the artwork manager).
//
// Threads: called from any thread, with no lock of the library held.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_ARTWORK_LISTENER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_ARTWORK_LISTENER_H_

#include <cstdint>
#include <functional>
#include <string>

namespace core2 {

class library_artwork_listener {
 public:
  // (result, song id, artwork file path), as get_now_playing_artwork_command
  // calls it.
  using now_playing_done = std::function<void(int, std::int64_t, const std::string&)>;

  virtual ~library_artwork_listener() = default;
  // Queues the look-up of the playing song's artwork; a newer request
  // replaces one still waiting. `done` runs on the async queue's worker.
  virtual void request_now_playing_artwork(std::int64_t song_id, now_playing_done done) = 0;
  // Drops the pending look-ups (at shut-down).
  virtual void stop_artworks() = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_ARTWORK_LISTENER_H_
