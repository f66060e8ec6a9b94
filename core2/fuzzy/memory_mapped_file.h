// core2::memory_mapped_file: a read-only memory mapping of a whole file, the
// way every search-index file is read. It owns the file descriptor and the
// mapping and releases both in close() and in its destructor.
//
// An empty file opens with nothing mapped: is_open() is true, data() is null
// and size() is 0. Files of 4 GiB or more are refused: every offset inside
// an index file is a 32-bit number.
//
// The mapping is shared with the file: a file that another process shrinks
// while it is mapped makes reads of the lost pages fault. Index files are
// never rewritten in place (a build writes a new folder and swaps it in), so
// the reader does not guard against that.
//
// Thread safety: one thread at a time; the mapped bytes are read-only and
// may be read from several threads while the object stays open.
#ifndef HARMOVANTA_CORE2_FUZZY_MEMORY_MAPPED_FILE_H_
#define HARMOVANTA_CORE2_FUZZY_MEMORY_MAPPED_FILE_H_

#include <cstdint>
#include <string>

namespace core2 {

class memory_mapped_file {
 public:
  memory_mapped_file() = default;
  ~memory_mapped_file();
  memory_mapped_file(const memory_mapped_file&) = delete;
  memory_mapped_file& operator=(const memory_mapped_file&) = delete;

  // Opens the existing regular file `path` (UTF-8) read-only and maps all of
  // it. False when the object is already open or the file cannot be opened
  // or mapped; the object is then closed.
  bool open(const std::string& path);

  // Maps the first `size` bytes of the open file. 0 unmaps and succeeds with
  // the file still open. A size beyond the end of the file, or a failed
  // mapping, closes the object and fails.
  bool resize(std::uint64_t size);

  void close();

  bool is_open() const { return _fd >= 0; }
  const unsigned char* data() const { return _view; }
  std::uint32_t size() const { return _size; }

 private:
  void unmap();

  int _fd = -1;
  std::uint64_t _file_size = 0;
  const unsigned char* _view = nullptr;
  std::uint32_t _size = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_MEMORY_MAPPED_FILE_H_
