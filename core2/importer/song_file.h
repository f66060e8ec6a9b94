// core2::song_file: a song's file opened once for reading, so that every
// reader of one song (the tag reader, the format probe, the content hash)
// reads the file that was checked, even when the name is given to another
// file meanwhile.
//
// The open never waits (O_NONBLOCK: a FIFO or a device in a song's place
// opens at once) and the descriptor is kept only when fstat on it says it
// is a regular file; reads of such a descriptor do not wait either, so a
// regular-looking file that would block (a kernel log) reads as empty.
//
//   song_file file(path);
//   if (!file.is_open()) ...               // missing, not a regular file
//   pread(file.fd(), ...);
//
// Thread safety: a song_file belongs to one thread at a time; its
// descriptor is closed with it.
#ifndef HARMOVANTA_CORE2_IMPORTER_SONG_FILE_H_
#define HARMOVANTA_CORE2_IMPORTER_SONG_FILE_H_

#include <cstdint>
#include <string>

namespace core2 {

class song_file {
 public:
  explicit song_file(const std::string& path);
  ~song_file();

  song_file(const song_file&) = delete;
  song_file& operator=(const song_file&) = delete;

  // Open, and a regular file.
  bool is_open() const { return _fd >= 0; }
  // The open failed because nothing is there (ENOENT).
  bool missing() const { return _missing; }
  // Something is there that is not a regular file (a FIFO, a device, a
  // folder); it was closed again without a read.
  bool not_regular() const { return _not_regular; }

  int fd() const { return _fd; }
  // The size fstat gave at the open; -1 when not open.
  std::int64_t size() const { return _size; }
  // A name that opens this very file again ("/proc/self/fd/N"), for a
  // library that takes only names; empty when not open.
  std::string reopen_name() const;

  // Reads up to `length` bytes from `offset`, retrying interrupted reads;
  // the bytes read (fewer at the end of the file, 0 on an error or a read
  // that would wait).
  std::size_t read_at(std::int64_t offset, char* data, std::size_t length) const;

 private:
  int _fd = -1;
  std::int64_t _size = -1;
  bool _missing = false;
  bool _not_regular = false;
};

// Bytes of an MPEG audio file's head that must hold an ID3v2 tag or a
// frame sync.
constexpr std::size_t kMpegHeadBytes = 64 * 1024;

// Zero bytes passed over where an MPEG file's audio should begin (after
// its ID3v2 tag, or at its start) before its head is judged: a tagger's
// padding, a player's or a ripper's silence of zeros before the first
// frame. Holes of a sparse file are passed over without a read, written
// zeros are read, at most this many; a file with more is judged to hold
// no audio (a pre-allocated download). A third of what the tag reader may
// read of a file (kMaxTagReadBytes, song_stream.h): TagLib passes over the
// zeros twice when no tag begins the file (looking for a tag, then for the
// first frame), and still reaches the first frame and the file's end.
constexpr std::int64_t kMaxMpegZeroBytes = 16 * 1024 * 1024;

// What the head of `file` holds for an MPEG audio reader: "ID3" or an
// MPEG frame sync (0xFF and a byte with its top three bits set); neither;
// or nothing but zero bytes (a zero-filled copy, a pre-allocated download,
// which holds no audio at all). Without either mark TagLib would scan all
// of the file byte by byte. The head is the kMpegHeadBytes from the first
// byte that is not zero, at most kMaxMpegZeroBytes after where the audio
// should begin: the file's start, or the end of the ID3v2 tag it starts
// with. An announced tag followed by zeros, or ending past the file's end,
// holds no audio either.
// `head_at`, when given, receives where the head begins.
enum class mpeg_head { found, missing, blank };
mpeg_head mpeg_head_of(const song_file& file, std::int64_t* head_at = nullptr);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_SONG_FILE_H_
