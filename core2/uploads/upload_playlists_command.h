// core2::upload_playlists_command: sends the playlists marked for upload
// (playlist_flags & 8) to the web service in one "upload_playlists"
// request: each with its name and the server ids of its songs in playlist
// order (a song without one gives an empty text). Nothing is sent when no
// playlist is marked.
//
// Threads: built on any thread, run by the async queue (discardable, key 8,
// priority 0).
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_COMMAND_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class upload_playlists_command : public discardable_command {
 public:
  explicit upload_playlists_command(int db_id);

  void execute() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_PLAYLISTS_COMMAND_H_
