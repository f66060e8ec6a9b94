// The records the artwork routes hand around.
//
// core2::artwork_info_t: one candidate image of the metadata editor: the
// URL it came from and the file it was saved to (UTF-8 path); both empty in
// the report that ends a request.
// core2::songs_artworks_t: per song, the server id and (local id, artwork
// file path); the local id is a songs row id, or a recognised-song row id
// for identify results.
//
// Threads: plain values, copied across threads.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_TYPES_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_TYPES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace core2 {

struct artwork_info_t {
  std::string url;
  std::string file_path;
};

using songs_artworks_t = std::vector<std::pair<std::string, std::pair<std::int64_t, std::string>>>;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_TYPES_H_
