#include "importer/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <taglib/id3v2header.h>
#include <taglib/tbytevector.h>

namespace core2 {

song_file::song_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    _missing = errno == ENOENT;
    return;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    _not_regular = true;
    ::close(fd);
    return;
  }
  _fd = fd;
  _size = static_cast<std::int64_t>(info.st_size);
}

song_file::~song_file() {
  if (_fd >= 0) ::close(_fd);
}

std::string song_file::reopen_name() const {
  return _fd >= 0 ? "/proc/self/fd/" + std::to_string(_fd) : std::string();
}

std::size_t song_file::read_at(std::int64_t offset, char* data, std::size_t length) const {
  if (_fd < 0 || offset < 0) return 0;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(_fd, data + done, length - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, an error, or a read that would wait
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

// The first mark in `got` bytes of `data`: "ID3" or an MPEG frame sync,
// at `*at`; else whether they are all zero.
enum class head_mark { sync, id3, none, blank };
head_mark first_mark(const char* data, std::size_t got, std::size_t* at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  bool blank = true;
  for (std::size_t i = 0; i < got; ++i) {
    if (bytes[i] == 0) continue;
    blank = false;
    *at = i;
    if (i + 1 < got && bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) return head_mark::sync;
    if (i + 2 < got && bytes[i] == 'I' && bytes[i + 1] == 'D' && bytes[i + 2] == '3')
      return head_mark::id3;
  }
  return blank ? head_mark::blank : head_mark::none;
}

// Where the audio after the ID3v2 tag at the start of `data` begins; 0
// when `data` does not start with a well-formed ID3v2 header.
std::int64_t audio_after_tag(const char* data, std::size_t got) {
  const unsigned size = TagLib::ID3v2::Header::size();
  if (got < size) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  // A version TagLib and FFmpeg read, and a size of four sync-safe bytes.
  if (bytes[3] < 2 || bytes[3] > 4 || ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) != 0)
    return 0;
  return TagLib::ID3v2::Header(TagLib::ByteVector(data, size)).completeTagSize();
}

// Reads into `head` (of kMpegHeadBytes) the bytes of `file` from the first
// one that is not zero at or after `from`, passing over at most
// kMaxMpegZeroBytes of zeros (holes without a read): the first byte that is
// not zero may lie at `from` + kMaxMpegZeroBytes, not after. Answers the
// bytes read, 0 when there are none, and where they begin in `*start`.
std::size_t read_audio_head(const song_file& file, std::int64_t from, std::vector<char>& head,
                            std::int64_t* start) {
  // The last place where the head may begin, and the end of what is read.
  const std::int64_t last_start = from + kMaxMpegZeroBytes;
  const std::int64_t end = std::min(file.size(), last_start + 1);
  std::int64_t at = from;
  while (at < end) {
    // A hole to the end of the file is no audio; where the file system
    // cannot tell holes, every byte is read.
    const off_t data = ::lseek(file.fd(), static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return 0;
    if (data >= 0) at = static_cast<std::int64_t>(data);
    if (at >= end) return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(end - at, head.size()));
    const std::size_t got = file.read_at(at, head.data(), wanted);
    if (got == 0) return 0;
    const auto nonzero = static_cast<std::size_t>(
        std::find_if(head.data(), head.data() + got, [](char c) { return c != 0; }) - head.data());
    *start = at + static_cast<std::int64_t>(nonzero);
    if (nonzero == 0 && got == head.size()) return got;
    if (nonzero < got) return file.read_at(*start, head.data(), head.size());
    at += static_cast<std::int64_t>(got);
  }
  return 0;
}

}  // namespace

mpeg_head mpeg_head_of(const song_file& file, std::int64_t* head_at) {
  std::int64_t start = 0;
  if (head_at == nullptr) head_at = &start;
  *head_at = 0;
  std::vector<char> head(kMpegHeadBytes);
  std::size_t got = file.read_at(0, head.data(), head.size());
  // An ID3v2 tag at the start announces where the audio begins: that is
  // judged as the start of a file without a tag would be. A pre-allocated
  // download announces a tag and holds nothing but zeros after it; a tag
  // that ends past the file's end has no audio after it.
  std::int64_t audio = 0;
  if (got >= 3 && std::memcmp(head.data(), "ID3", 3) == 0)
    audio = audio_after_tag(head.data(), got);
  // Zeros where the audio should begin are passed over (to a bound).
  if (audio > 0 || got == 0 || head[0] == 0) got = read_audio_head(file, audio, head, head_at);
  std::size_t at = 0;
  switch (first_mark(head.data(), got, &at)) {
    case head_mark::sync:
    case head_mark::id3:
      return mpeg_head::found;
    case head_mark::none:
      return mpeg_head::missing;
    case head_mark::blank:
      break;
  }
  return mpeg_head::blank;
}

}  // namespace core2
