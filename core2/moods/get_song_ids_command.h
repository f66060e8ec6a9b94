// core2::get_song_ids_command: translates the server song ids of a new
// mood map into local song ids, on the async queue.
//
// For each mood in order and each of its server ids in order it looks the
// id up ("SELECT song_id FROM songs WHERE song_server_id = ?"); a song
// that is found goes into the mood's songs, and the mood's index into the
// song's entry of the song-to-moods map. Ids the library does not have are
// left out. Then it hands the moods and the map to its completion, with
// result 0, or with mood_manager::internal_error when the database failed
// (the moods then are incomplete and must not be used).
//
// Threads: built on any thread, run on the queue's worker (sequential,
// priority from the command table); the completion runs there too.
#ifndef HARMOVANTA_CORE2_MOODS_GET_SONG_IDS_COMMAND_H_
#define HARMOVANTA_CORE2_MOODS_GET_SONG_IDS_COMMAND_H_

#include <vector>

#include <boost/function.hpp>

#include "async_queue/command.h"
#include "moods/mood.h"

namespace core2 {

class get_song_ids_command : public sequential_command {
 public:
  using completion = boost::function<void(int result, std::vector<mood>&, song_moods_map&)>;

  get_song_ids_command(int db_id, std::vector<mood> moods, song_moods_map map, completion done);

  void execute() override;

 private:
  // False when the database failed.
  bool translate();

  std::vector<mood> _moods;
  song_moods_map _map;
  completion _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MOODS_GET_SONG_IDS_COMMAND_H_
