// core2::get_now_playing_artwork_command: finds the artwork of the song
// that starts playing. Posted by the library facade on every track change
// (collections_manager::request_now_playing_artwork) as a discardable
// command, so a newer track change replaces one still waiting; a replaced
// command never calls its completion.
//
// Completion (result, song id, artwork file path), on the queue's worker:
//   0 and the path   the song has an artwork;
//   -2               no such song;
//   -3               no artwork and no server id to ask the web service by.
// Otherwise the song becomes the artwork manager's now-playing target and
// is asked for urgently; the manager completes later, or never.
//
// Threads: executed by the async-queue worker.
#ifndef HARMOVANTA_CORE2_ARTWORKS_GET_NOW_PLAYING_ARTWORK_COMMAND_H_
#define HARMOVANTA_CORE2_ARTWORKS_GET_NOW_PLAYING_ARTWORK_COMMAND_H_

#include <cstdint>

#include "artworks/artwork_manager.h"
#include "async_queue/command.h"

namespace core2 {

class get_now_playing_artwork_command : public discardable_command {
 public:
  get_now_playing_artwork_command(std::int64_t song_id,
                                  const artwork_manager::now_playing_callback& done,
                                  int db_id = didDefault);

  void execute() override;

  std::int64_t song_id() const { return _song_id; }

 private:
  std::int64_t _song_id;
  artwork_manager::now_playing_callback _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_GET_NOW_PLAYING_ARTWORK_COMMAND_H_
