// fileutf_input: the "fileutf://" protocol. FFmpeg reads a local file named
// by a UTF-8 path through this object's I/O context, which reads and seeks a
// POSIX file descriptor of our own (FFmpeg 5.1 offers no registration of new
// URL protocols). Nothing else is opened: what a demuxer would open besides
// (playlist entries, concatenated parts, external references) is refused.
//
// Its reads can be bounded (limit_reads): past a number of bytes, or once a
// deadline has passed, every read fails (AVERROR_EXIT) and the format
// context's interrupt callback (installed by open_format) answers that
// FFmpeg is to stop, so that a hostile file cannot make a demuxer or a
// parser read, and keep, all of it (audioplayer/bounded_media_open.h).
//
// A stop flag (watch_stop) makes every read fail with AVERROR_EXIT while it
// is set, without counting as a cut: a read that a parser began across a
// long run of junk gives way to the stop of the player that reads it.
//
// Threads: one object serves one format context, used by one thread at a
// time; the stop flag may be set from any thread, and so may the read
// observer of the tests.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
  using clock = std::chrono::steady_clock;

  fileutf_input() = default;
  ~fileutf_input() { close(); }
  fileutf_input(const fileutf_input&) = delete;
  fileutf_input& operator=(const fileutf_input&) = delete;

  // Opens the file read-only (a leading "fileutf://" is stripped) and makes
  // its I/O context, with unbounded reads; false when the file cannot be
  // opened or is not a regular file, or FFmpeg cannot be loaded.
  bool open(const std::string& url);
  // Opens `path` into a new format context that reads through this input,
  // with the path as its URL so that probing by extension works; FFmpeg may
  // open nothing else. The context's interrupt callback answers whether
  // the deadline of limit_reads has passed. Answers FFmpeg's result (>= 0 =
  // opened).
  int open_format(AVFormatContext** context, const std::string& path, AVDictionary** options);
  // Frees the I/O context and closes the file (what bytes_read, cut and
  // past_deadline tell is kept). The format context that uses the input
  // must be closed before.
  void close();

  AVIOContext* io() const { return _io; }
  std::int64_t size() const;

  // From now on at most `bytes` more bytes are read (negative: any number)
  // and nothing once `deadline` has passed (clock::time_point::max(): no
  // deadline); a read past either fails with AVERROR_EXIT. Clears cut().
  void limit_reads(std::int64_t bytes, clock::time_point deadline = clock::time_point::max());
  // While `*stop` is true (null: never) every read fails with AVERROR_EXIT;
  // the flag must outlive the input.
  void watch_stop(const std::atomic<bool>* stop) { _stop = stop; }
  // Whether the watched stop flag is set: a stop is under way.
  bool stopping() const { return _stop != nullptr && _stop->load(); }
  // Whether a read was refused, by the bound or the deadline, since the
  // last limit_reads.
  bool cut() const { return _cut; }
  // Whether the deadline has passed (the interrupt callback's answer).
  bool past_deadline() const;
  // The bytes read from the file since it was last opened.
  std::int64_t bytes_read() const { return _bytes_read; }
  // Tests: the clock the deadline is read on (empty: clock::now).
  void set_clock(std::function<clock::time_point()> now) { _now = std::move(now); }
  clock::time_point now() const { return _now ? _now() : clock::now(); }

  // Tests: `observer` is called at the start of every read of every
  // input, on the reading thread, before the read is made or refused; it
  // may hold the read (a decode caught in the middle of a file). Null
  // removes it.
  using read_observer = std::function<void(const fileutf_input& input)>;
  static void set_read_observer(read_observer observer);

  // The I/O callbacks, public for the tests.
  static int fileutf_read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t fileutf_seek(void* opaque, std::int64_t offset, int whence);
  static int interrupt_callback(void* opaque);

 private:
  int _fd = -1;
  AVIOContext* _io = nullptr;
  std::int64_t _bytes_read = 0;
  std::int64_t _read_end = -1;  // _bytes_read at which reads stop; -1: none
  clock::time_point _deadline = clock::time_point::max();
  bool _cut = false;
  const std::atomic<bool>* _stop = nullptr;
  std::function<clock::time_point()> _now;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FILEUTF_INPUT_H_
