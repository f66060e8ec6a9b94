// core2::content_hasher: the content hash of a song file, which the upload
// and a sync merge store with the song and which the importer computes
// (get_song_hash, importer/content_hash.h) above them.
//
// The core facade hands the importer's hasher in (slot().set) before the
// core starts and takes it back at exit; until then a call logs and gives
// no hash (0).
//
// Threads: called from any thread, with no lock held; an implementation
// may be called from several threads at once.
#ifndef HARMOVANTA_CORE2_UPLOADS_CONTENT_HASHER_H_
#define HARMOVANTA_CORE2_UPLOADS_CONTENT_HASHER_H_

#include <cstdint>
#include <string>

#include "utils/listener_slot.h"

namespace core2 {

class content_hasher {
 public:
  virtual ~content_hasher() = default;
  // The content hash of the file at `path` (0: none).
  virtual std::uint32_t content_hash(const std::string& path) = 0;

  static listener_slot<content_hasher>& slot() { return process_wide_slot<content_hasher>(); }

  // The hash of the handed-in hasher, 0 without one.
  static std::uint32_t hash_of(const std::string& path) {
    content_hasher* hasher = slot().get("content_hash");
    return hasher != nullptr ? hasher->content_hash(path) : 0;
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_CONTENT_HASHER_H_
