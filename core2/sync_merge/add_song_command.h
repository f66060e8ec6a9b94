// core2::add_song_command: a song file has arrived from another device (a
// download of the sync selection, or the cache file of a stream); the
// remote rows that describe it become local songs.
//
// The rows are the remote songs (with a sync point) whose server id is the
// command's and whose content hash is the received file's. The file gets
// its library name in the folder it arrived in ("HARMOVANTA", a random
// UUID as 32 hexadecimal digits, "_" and the last part of the row's file
// name; a stream's cache file keeps its own name), the rows point at it
// with no sync point, and a downloaded song gets its embedded cover as
// artwork or, without one and without an artwork of its own, is asked for
// one from the web service. Each row's outcome goes out through
// get_song_finished with the streamed flag: 0 done, -2 the file could not
// be moved, -3 no remote row matches the file (it stays where it is), -4
// the update changed no row; with no row at all, once with song id -1.
//
// Threads: made by the peer-to-peer service, run by the async-queue worker.
#ifndef HARMOVANTA_CORE2_SYNC_MERGE_ADD_SONG_COMMAND_H_
#define HARMOVANTA_CORE2_SYNC_MERGE_ADD_SONG_COMMAND_H_

#include <string>

#include "async_queue/command.h"

namespace core2 {

class add_song_command : public sequential_command {
 public:
  // `path`: the received file (file-system bytes).
  add_song_command(const std::string& path, const std::string& song_server_id, bool streamed,
                   int db_id);
  void execute() override;

  // The library name of a received song whose remote file name is
  // `remote_filename`: "HARMOVANTA" + random UUID + "_" + its last part
  // (after the last slash or backslash; "song" when that part is empty or
  // a dot name).
  static std::string library_name(const std::string& remote_filename);

 private:
  std::string _path;
  std::string _server_id;
  bool _streamed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_MERGE_ADD_SONG_COMMAND_H_
