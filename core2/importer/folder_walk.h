// core2::folder_walk: the walk that the directory and device importers share.
//
// It goes through a source's folders breadth first (all entries of a
// folder before any of its subfolders; folders in the excluded list are
// passed over, symbolic links are never entered; a link is examined by its
// own name's extension when it leads to a regular file) and decides for
// every supported regular file whether it is new, changed (its
// modification time differs from the stored one, older or newer) or
// unchanged. Anything but regular files and folders (FIFOs, devices,
// sockets, links to them or to folders) is logged as an unknown file and
// never opened. New and changed songs collect in `inserts` and `updates`;
// the caller writes them whenever `batch_full` is called, and empties them.
//
// The lookup is one snapshot per walk of the file name, id and
// modification time of the database's local songs (remote songs, which
// may carry the same path from another computer, are never matched), so
// an unchanged file costs one stat and one hash lookup. Only a changed
// file's row is read in full. A file met twice in one walk is taken once.
//
//   folder_walk walk(didDefault, folder_walk::roots::as_candidates, stop);
//   walk.walk(source, [&] { write(walk.inserts, walk.updates); });
//
// Threads: a walk belongs to the thread that built it and reads changed
// rows through that thread's connection; the snapshot is read on a thread
// of the walk's own, through that thread's connection, while the walk
// lists the folders. `stop` may be set from any thread.
#ifndef HARMOVANTA_CORE2_IMPORTER_FOLDER_WALK_H_
#define HARMOVANTA_CORE2_IMPORTER_FOLDER_WALK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbschema/song.h"
#include "importer/media_source.h"

namespace core2 {

// Size and modification time of a file, following links. Values that
// cannot be read are the error values: size 0xFFFFFFFF, time -1.
struct file_facts {
  std::uint32_t size = 0xFFFFFFFFu;
  std::int64_t mtime = -1;
};
file_facts read_file_facts(const std::string& path);

class folder_walk {
 public:
  enum class roots {
    // A root that is no folder is examined at once, whatever its extension
    // (the directory importer).
    as_candidates,
    // Roots that are no folders are tested like files met in a folder,
    // after all folders (the device importer).
    after_folders,
  };

  folder_walk(int db_id, roots how, const std::atomic<bool>& stop);
  folder_walk(const folder_walk&) = delete;
  folder_walk& operator=(const folder_walk&) = delete;

  // Walks `src`; false when a stop ended it early. Adds to `changed` each
  // new or changed song and to `seen` each file examined.
  bool walk(const directories_tree_source& src, const std::function<void()>& batch_full,
            int& changed, int& seen);

  std::vector<song> inserts;
  std::vector<song> updates;
  // The ids of the known songs whose files this walk found in place.
  std::vector<std::int64_t> present;
  // The folders in which this walk examined files.
  std::vector<std::string> song_folders;

 private:
  struct known_file {
    std::int64_t id;
    std::int64_t mtime;
  };
  using snapshot = std::unordered_map<std::string, known_file>;
  // The library's local files, read through the calling thread's
  // connection to `db_id`.
  static snapshot read_snapshot(int db_id);
  // Decides on a file examined (`facts` are its read_file_facts) once the
  // snapshot is known.
  void check_candidate(const std::string& path, const file_facts& facts, int& changed);
  bool stopped() const { return _stop.load(std::memory_order_relaxed); }

  const int _db_id;
  const roots _roots;
  const std::atomic<bool>& _stop;
  snapshot _known;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_FOLDER_WALK_H_
