// core2::add_recognized_song_command: stores a song that the web service
// identified from a recording as a row of "recognized_songs", on the async
// queue's worker, in the database that the response's tag names.
//
// The row holds the identified song's texts, the time and the path of the
// recording (from the pending identification, identify_keeper.h: the one
// the recognition request was bound to, or without one the one of the
// response's upload id). A stored row asks the artwork manager for the song's
// artwork (when the answer named a server id), ends the identification
// with (0, rs_id) and makes every recognised-song list re-query; a failed
// insert ends it with -3.
//
// Threads: built on a communication worker, run by the async queue, which
// deletes it (and with it the response) afterwards.
#ifndef HARMOVANTA_CORE2_IDENTIFY_ADD_RECOGNIZED_SONG_COMMAND_H_
#define HARMOVANTA_CORE2_IDENTIFY_ADD_RECOGNIZED_SONG_COMMAND_H_

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "async_queue/command.h"
#include "web_lookups/song_recognize_response.h"

namespace core2 {

class add_recognized_song_command : public sequential_command {
 public:
  // Takes `response` over. `key`: the identification the recognition
  // request was bound to; without one the response's upload id names it.
  explicit add_recognized_song_command(song_recognize_response* response,
                                       boost::optional<std::int64_t> key = boost::none);

  // Inserts the row stamped now; an identified song without a server id
  // is stored with an empty one. A failed insert writes an error line.
  // An answer whose identification has ended is still stored.
  void execute() override;

  // The new row's id after a successful execute, else 0.
  std::int64_t inserted_id() const { return _inserted_id; }

 private:
  std::unique_ptr<song_recognize_response> _response;
  boost::optional<std::int64_t> _key;
  std::int64_t _inserted_id = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_ADD_RECOGNIZED_SONG_COMMAND_H_
