// get_song_hash: the content hash of a song file.
//
// The hash is the program's MurmurHash2 (utils/murmur_hash.h, seed 0,
// never 0) of the 1,024 bytes in the middle of the file: from offset
// size / 2 - 512. It costs one seek and one small read whatever the file's
// size, and is the same on every device that holds the same file, which is
// how synchronisation and the upload check recognise a song. Songs store it
// in song_content_hash as a signed 32-bit number with the same bits.
//
// Thread safety: callable from any thread; touches nothing shared but the
// log.
#ifndef HARMOVANTA_CORE2_IMPORTER_CONTENT_HASH_H_
#define HARMOVANTA_CORE2_IMPORTER_CONTENT_HASH_H_

#include <cstdint>
#include <string>

#include "uploads/content_hasher.h"

namespace core2 {

class song_file;

// Bytes hashed from the middle of a file; files of at most this size get no
// hash.
constexpr std::int64_t kContentHashBlock = 1024;

// The hash of the file at `path` (its bytes, as the file system takes
// them), or 0 when there is none: a missing file (error line), a file that
// cannot be opened (information line with size -1) or one of at most
// 1,024 bytes (information line). The size is 64-bit, so files of 2 GiB and
// more hash their own middle.
std::uint32_t get_song_hash(const std::string& path);
// The same for a file already open (the one whose tags were read), named
// `path` in the log lines.
std::uint32_t get_song_hash_of(const song_file& file, const std::string& path);

// get_song_hash as the content hasher that the upload and the sync merge
// ask (uploads/content_hasher.h); the core facade hands one in.
class song_hasher : public content_hasher {
 public:
  std::uint32_t content_hash(const std::string& path) override { return get_song_hash(path); }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_CONTENT_HASH_H_
