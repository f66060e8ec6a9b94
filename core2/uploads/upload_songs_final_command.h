// core2::upload_songs_final_command: closes an upload pass on the async
// queue's worker: clears the uploading status bit and, for a logged-in
// account when the pass asks for it, arms the sync timer (sync from peers,
// default delay), then starts the library cleaner, which gives back the
// sync blocker of the import or upload check the pass belongs to.
// Discardable (key 9, priority 20): a command that supersedes a pending one
// closes that one's passes too, and gives back each pass's blocker (the
// cleaner's start gives back one), so that two passes ending together do
// not leave sync blocked for good.
//
// Threads: built on a communication worker, run by the async queue.
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_FINAL_COMMAND_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_FINAL_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class upload_songs_final_command : public discardable_command {
 public:
  // `start_sync`: the pass changed the library (an import that queued
  // songs), so the other devices should fetch the changes.
  upload_songs_final_command(bool start_sync, int db_id);

  void execute() override;
  void on_discard(discardable_command* replacement) override;

  bool start_sync() const { return _start_sync; }
  // The upload passes this command closes.
  int passes() const { return _passes; }

 private:
  bool _start_sync;
  int _passes = 1;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_FINAL_COMMAND_H_
