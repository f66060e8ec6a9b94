// core2::taglib_holder: reads what the library keeps about one audio file,
// through TagLib: its tags, its length and the cover picture embedded in
// MPEG (ID3v2 "APIC") and MP4 ("covr") files, which it writes into the
// artworks folder (importer/artwork_file.h).
//
// When TagLib gets nothing at all out of a file, the holder asks FFmpeg
// what the file really is (format_matches_extension): a file whose
// extension lies is read again with TagLib's reader for its real format; a
// file FFmpeg cannot open either is rejected (false, empty title); any
// other is kept with what could be read. Every step is logged.
//
//   song s; s.song_filename = path;
//   artist ar; album al; artwork aw; std::string genre;
//   if (taglib_holder::instance().fill(s, ar, al, aw, genre)) ...
//
// Fields the file does not provide keep the values they had.
//
// The file is opened once (importer/song_file.h) and TagLib, the format
// probe and the content hash all read that open file, through a bounded
// stream (importer/song_stream.h): a file swapped for a FIFO after the
// check is never opened, and no file keeps the reader longer than a fixed
// time. A stop flag, when given, cuts a read short.
//
// Thread safety: fill may be called from several threads at once, each
// reading its own song's file (the importer reads a batch's files on a few
// threads); every read works on objects of its own, and the covers it
// writes are named by their album, so two threads writing one cover leave
// one whole file. It takes no lock of the importer and must not be called
// inside a write transaction.
#ifndef HARMOVANTA_CORE2_IMPORTER_TAGLIB_HOLDER_H_
#define HARMOVANTA_CORE2_IMPORTER_TAGLIB_HOLDER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dbschema/song.h"
#include "utils/mutex.h"

namespace core2 {

// Tag texts longer than this many characters are cut (a hostile tag could
// hold megabytes of title).
constexpr unsigned kMaxTagTextLength = 1024;

// A length is stored only when it can be the file's: positive, no longer
// than the file's bytes play at kLeastBytesPerSecond (less than any
// supported format spends even on digital silence) and no longer than
// kMaxSongLengthMs (the most a song's length is sent to the web service
// as, a 32-bit count of milliseconds: 24 days). Any other length (a wrong
// granule at the end of an Ogg stream makes TagLib's length negative or
// years long) is no length: 0.
constexpr std::int64_t kLeastBytesPerSecond = 4;
constexpr std::int64_t kMaxSongLengthMs = 0x7fffffff;

class taglib_holder {
 public:
  static taglib_holder& instance();

  taglib_holder(const taglib_holder&) = delete;
  taglib_holder& operator=(const taglib_holder&) = delete;

  // Reads the file song_filename of `s` (the file system's bytes) into the
  // song (title, composer, copyright, disc number, track, year, duration
  // in milliseconds, 0 when it has none that can be its own, content
  // hash), the fresh rows `ar` (name), `al` (name,
  // year, track and disc counts, album artist) and `aw` (file name of the
  // written cover) and `genre`. False only when the file was judged
  // unplayable; its title is then empty. A song without a title tag is
  // titled after its file name. Once `stop` (may be null) is set, reading
  // ends at once and what was read is of no use (false, or a partial
  // song).
  bool fill(song& s, artist& ar, album& al, artwork& aw, std::string& genre,
            const std::atomic<bool>* stop = nullptr);

  // Tests: `hook` runs with the path right after each file was opened and
  // checked, before anything is read from it (empty: none).
  void set_opened_hook(std::function<void(const std::string&)> hook) EXCLUDES(_lock);

 private:
  taglib_holder() = default;

  mutex _lock;
  std::function<void(const std::string&)> _opened_hook GUARDED_BY(_lock);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_TAGLIB_HOLDER_H_
