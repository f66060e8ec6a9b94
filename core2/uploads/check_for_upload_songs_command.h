// core2::check_for_upload_songs_command: registers the library's songs that
// the web service does not know yet (no server id), on the async queue.
//
// While the device is logged in (json_rpc/login_state.h) it takes a
// sync blocker and opens an upload pass: core status bit 16 (uploading), one
// "upload_songs" request per 100 songs (content hashes still 0 are computed
// by the importer's get_song_hash, the content_hasher the core facade hands
// in, and stored first), then the closing request, an empty request of
// priority 60 with the start-sync flag 0 as its value, which runs after the
// batches on the retrying worker; its completion (on_upload_songs_final)
// posts the upload_songs_final_command, which clears the bit and starts the
// library cleaner, and the cleaner gives the blocker back. With no song to
// register the bit is cleared and the cleaner started at once.
//
// Threads: built on any thread, run by the async queue (discardable, key
// 10, priority 20).
#ifndef HARMOVANTA_CORE2_UPLOADS_CHECK_FOR_UPLOAD_SONGS_COMMAND_H_
#define HARMOVANTA_CORE2_UPLOADS_CHECK_FOR_UPLOAD_SONGS_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class check_for_upload_songs_command : public discardable_command {
 public:
  // Songs per "upload_songs" request.
  static constexpr int batch_size = 100;
  // Priority of the closing request.
  static constexpr int closing_priority = 60;

  explicit check_for_upload_songs_command(int db_id);

  void execute() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_CHECK_FOR_UPLOAD_SONGS_COMMAND_H_
