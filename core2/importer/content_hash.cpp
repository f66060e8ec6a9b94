/*
 * Hashes a song by a block from its middle; the path form opens the file and hands it to the
 * open-file form, and 0 means no hash.
 */
#include "importer/content_hash.h"

#include <array>

#include "importer/path_text.h"
#include "importer/song_file.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"

namespace core2 {

std::uint32_t get_song_hash(const std::string& path) {
  const song_file file(path);
  if (file.missing()) {
    write_error_log("get_song_hash: file does not exists: %s", path_as_text(path).c_str());
    return 0;
  }
  return get_song_hash_of(file, path);
}

std::uint32_t get_song_hash_of(const song_file& file, const std::string& path) {
  // One pread: hashing runs once per imported song.
  const std::int64_t size = file.size();
  // Also catches size -1, and keeps the read offset from going negative: the smallest size let
  // through, 1,025, gives 512 - 512 = 0.
  if (size <= kContentHashBlock) {
    write_log("get_song_hash: file size (%lli) is less than 1K: %s", static_cast<long long>(size),
              path_as_text(path).c_str());
    return 0;
  }
  std::array<char, kContentHashBlock> block{};  // what is not read stays zero
  file.read_at(size / 2 - kContentHashBlock / 2, block.data(), block.size());
  return murmur_hash2(block.data(), block.size(), 0);
}

}  // namespace core2
