// fileutf_input: the "fileutf://" protocol. FFmpeg reads a local file named
// by a UTF-8 path through this object's I/O context, which reads and seeks a
// POSIX file descriptor of our own (FFmpeg 5.1 offers no registration of new
// URL protocols). Nothing else is opened: what a demuxer would open besides
// (playlist entries, concatenated parts, external references) is refused.
//
// Threads: one object serves one format context, used by one thread at a
// time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace core2 {

// The URL scheme of local files given by UTF-8 paths.
extern const char kFileutfScheme[];  // "fileutf://"

// The path of a "fileutf://" URL, or the text unchanged without the scheme.
std::string fileutf_path(const std::string& url);

// Opens an existing regular file read-only (never blocking on a FIFO or a
// device); answers the descriptor, or -1.
int open_regular_file(const std::string& path);

class fileutf_input {
 public:
  fileutf_input() = default;
  ~fileutf_input() { close(); }
  fileutf_input(const fileutf_input&) = delete;
  fileutf_input& operator=(const fileutf_input&) = delete;

  // Opens the file read-only (a leading "fileutf://" is stripped) and makes
  // its I/O context; false when the file cannot be opened or is not a
  // regular file.
  bool open(const std::string& url);
  // Opens `path` into a new format context that reads through this input,
  // with the path as its URL so that probing by extension works; FFmpeg may
  // open nothing else. Answers FFmpeg's result (>= 0 = opened).
  int open_format(AVFormatContext** context, const std::string& path, AVDictionary** options);
  // Frees the I/O context and closes the file. The format context that uses
  // the input must be closed before.
  void close();

  AVIOContext* io() const { return _io; }
  std::int64_t size() const;

  // The I/O callbacks, public for the tests.
  static int fileutf_read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t fileutf_seek(void* opaque, std::int64_t offset, int whence);

 private:
  int _fd = -1;
  AVIOContext* _io = nullptr;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_
