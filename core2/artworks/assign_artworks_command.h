// core2::assign_artworks_command: records a downloaded artwork file for
// the songs it was downloaded for, on the async queue's worker, in the
// database of its database id (the download's tag).
//
// Every server id stops being pending with the artwork manager, whatever
// follows. Then:
//   - songs with these server ids: one artworks row for the file (reused
//     when the path has one), every such song pointing at it, all in one
//     write transaction; result 0, the songs (server id, (song id, path))
//     listed;
//   - no song and exactly one server id naming a recognised song: its
//     rs_artwork_file_name becomes the path; result 1, listed with its
//     rs_id;
//   - no song and no recognised song: -3 for one id, -2 for several;
//   - no server ids: -1;
//   - a database write (or query) failed: -4, nothing changed.
// Results 0 and 1 tell the library facade what changed. The completion
// (result, database id, list) runs at the end on the worker.
//
// Threads: built on a communication worker, run and deleted by the async
// queue.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ASSIGN_ARTWORKS_COMMAND_H_
#define HARMOVANTA_CORE2_ARTWORKS_ASSIGN_ARTWORKS_COMMAND_H_

#include <string>
#include <vector>

#include <boost/function.hpp>

#include "artworks/artwork_types.h"
#include "async_queue/command.h"

namespace core2 {

class assign_artworks_command : public sequential_command {
 public:
  using completion = boost::function<void(int, int, const songs_artworks_t&)>;

  // A failed database write.
  static constexpr int write_failed = -4;

  assign_artworks_command(std::vector<std::string> server_ids, std::string file_path,
                          const completion& done, int db_id);

  void execute() override;

 private:
  int assign(songs_artworks_t& list);

  std::vector<std::string> _server_ids;
  std::string _file_path;
  completion _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ASSIGN_ARTWORKS_COMMAND_H_
