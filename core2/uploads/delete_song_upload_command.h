// core2::delete_song_upload_command: forgets a song's pending uploads (every
// "song_uploads" row of the song, whatever its type) once its fingerprint
// went up to the web service.
//
// Threads: posted from a communication worker, run and deleted by the async
// queue's worker.
#ifndef HARMOVANTA_CORE2_UPLOADS_DELETE_SONG_UPLOAD_COMMAND_H_
#define HARMOVANTA_CORE2_UPLOADS_DELETE_SONG_UPLOAD_COMMAND_H_

#include <cstdint>

#include "async_queue/command.h"

namespace core2 {

class delete_song_upload_command : public sequential_command {
 public:
  delete_song_upload_command(std::int64_t song_id, int db_id);

  // One write transaction; a song without rows changes nothing.
  void execute() override;

 private:
  std::int64_t _song_id;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_DELETE_SONG_UPLOAD_COMMAND_H_
