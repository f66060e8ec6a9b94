// core2::update_server_tags_command: applies the web service's recognition
// of a library file to that song: its title, server id, artist, album and
// genre, then announces the song again with "upload_songs".
//
// Threads: posted from a communication worker, run and deleted by the async
// queue's worker; it owns the response.
#ifndef HARMOVANTA_CORE2_IDENTIFY_UPDATE_SERVER_TAGS_COMMAND_H_
#define HARMOVANTA_CORE2_IDENTIFY_UPDATE_SERVER_TAGS_COMMAND_H_

#include <memory>

#include "async_queue/command.h"
#include "web_lookups/song_recognize_response.h"

namespace core2 {

class update_server_tags_command : public sequential_command {
 public:
  // Takes `response` over; runs on the database its tag names.
  explicit update_server_tags_command(song_recognize_response* response);

  // A response whose uploadedSongId names no song of the library changes
  // nothing.
  void execute() override;

 private:
  std::unique_ptr<song_recognize_response> _response;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_UPDATE_SERVER_TAGS_COMMAND_H_
