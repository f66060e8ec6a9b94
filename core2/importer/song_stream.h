// core2::song_stream: TagLib's view of an open song_file (importer/
// song_file.h), read-only and bounded.
//
// TagLib reads through it instead of opening the file by name, so it reads
// the file that was checked. It names itself by the song's path, so TagLib
// picks its reader by the extension as it does for a name. Its reads are
// bounded: once kMaxTagReadBytes have been read, or once the stop flag it
// watches is set, every further read finds the end of the file, so no
// file (a huge file without the marks TagLib scans for) keeps the reader
// longer than a fixed time, and a stop is not kept waiting. Small reads
// (TagLib reads headers a few bytes at a time) are served from a buffer
// filled kStreamBufferBytes at a time.
//
//   song_file file(path);
//   song_stream stream(file, path, &stop);
//   TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
//
// Thread safety: one thread at a time; the file and the flag must outlive
// the stream, and the stream every TagLib file made on it.
#ifndef HARMOVANTA_CORE2_IMPORTER_SONG_STREAM_H_
#define HARMOVANTA_CORE2_IMPORTER_SONG_STREAM_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <taglib/tiostream.h>

#include "importer/song_file.h"

namespace core2 {

// What TagLib may read of one file, tags and pictures included.
constexpr std::int64_t kMaxTagReadBytes = 48 * 1024 * 1024;

// What one read of the file fills of the stream's buffer.
constexpr std::size_t kStreamBufferBytes = 16 * 1024;

class song_stream : public TagLib::IOStream {
 public:
  // `stop` may be null.
  song_stream(const song_file& file, const std::string& name, const std::atomic<bool>* stop);

  song_stream(const song_stream&) = delete;
  song_stream& operator=(const song_stream&) = delete;

  // Whether a read was cut short by the bound or the stop flag.
  bool cut() const { return _cut; }

  TagLib::FileName name() const override { return _name.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return _file.is_open(); }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return static_cast<long>(_position); }
  long length() override { return static_cast<long>(_file.size()); }
  void truncate(long) override {}

 private:
  const song_file& _file;
  const std::string _name;
  const std::atomic<bool>* _stop;
  std::int64_t _position = 0;
  std::int64_t _read = 0;  // bytes handed to TagLib so far
  bool _cut = false;
  std::vector<char> _buffer;     // the file's bytes from _buffer_at on
  std::int64_t _buffer_at = -1;  // -1: nothing buffered
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_SONG_STREAM_H_
