// core2::import_command: the tail shared by the importers' batch commands
// (insert_songs_command.h). After its derived steps have stored a batch of
// songs it reports progress once, tells the library that it changed and,
// for a logged-in account, sends the songs that were stored to the web
// service in one "upload_songs" request and sets the uploading status bit.
//
// The derived commands collect one upload entry per song row that really
// reached the database (add_upload_entry); a row whose write failed gets
// none, so the service is never told of a song the library does not have.
//
// A command runs once. The directory importer calls execute() on its own
// thread (database 0); the device importer posts the command to the async
// queue with the device's database id.
//
// Threads: built on any thread, executed on one thread; not shared.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORT_COMMAND_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORT_COMMAND_H_

#include <memory>

#include "async_queue/command.h"
#include "dbschema/song.h"
#include "importer/importer.h"
#include "uploads/upload_songs_request.h"

namespace core2 {

class import_command : public sequential_command {
 public:
  ~import_command() override;

  // The import step: progress with 0 (once per command), the
  // library-changed notification, then the upload request when an account
  // is logged in and at least one song was stored; otherwise the request is
  // dropped.
  void execute() override;

 protected:
  import_command(const import_progress_callback& progress, int db_id);

  // Appends the upload entry of a stored row (its artist, album and genre
  // set are read on this thread's connection when not loaded yet).
  void add_upload_entry(song& row);
  // Drops the upload entries added so far (their rows were not committed).
  void drop_upload_entries();

 private:
  import_progress_callback _progress;
  std::unique_ptr<upload_songs_request> _request;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORT_COMMAND_H_
