// FFMPEGSourceFilter: the first filter of a graph that plays or
// fingerprints a song. It decodes the first audio stream of any container
// and codec FFmpeg knows into interleaved signed 16-bit PCM on its single
// output pin, one packet at a time, at the stream's rate and channel count
// (at most 2 where the decoder can downmix).
//
// URLs: "fileutf://" and a UTF-8 path (also a plain path) read a local file
// through fileutf_input, opened within the bounds of open_bounded_media
// (audioplayer/bounded_media_open.h), and a packet read of it is bounded
// in bytes too (kMaxPacketReadBytes); "http://" and "https://" (the local peer stream)
// go through FFmpeg's network protocols, whose blocking reads give up when
// the graph stops (ReadInterruption) or after a stall; on the local peer
// stream, when the streaming server ends the response.
//
// Undecodable packets, and frames whose rate or channel count no longer
// match the pin (a chained stream that changes format), are counted and
// skipped; error_ratio reports them against the packets read. Input that
// decodes to no audio at all for kMaxUndecodedBytes (a damaged file, or
// one of fake frames: valid MPEG headers every few bytes, each announcing
// a frame that does not decode) ends the stream early, and undecodable
// then says so, so that the player passes the song as one it cannot play
// instead of decoding gigabytes of nothing.
//
// A stop interrupts process between two packets, and in the middle of a
// read (ReadInterruption), for a local file as for a network stream: a
// skip never waits for a run of undecodable packets. Reads are refused
// only while the stop is under way: a seek of a stopped (paused) source
// reads what it needs.
//
// Threads: process runs on the read-ahead producer or a fingerprinting
// thread; seek and flush come from the graph's control thread; the filter's
// mutex serialises them. open and close belong to the control thread while
// nothing pulls; they take the mutex too (open for its whole run, which for
// a network stream may last until the read timeout), so that every member
// but the interruption flag and the counters is read and written under it.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/fileutf_input.h"
#include "utils/mutex.h"

namespace core2 {

class FFMPEGSourceFilter : public BaseFilter, public ReadInterruption {
 public:
  // How the last successful seek repositioned the input.
  enum class seek_method { none, timestamp, bytes };

  FFMPEGSourceFilter();
  ~FFMPEGSourceFilter() override;

  // Opens the input, finds its first audio stream, opens the decoder and
  // creates the output pin (rate, channels, 16). False, without a pin, when
  // the input cannot be opened, has no audio stream or no decoder for it,
  // or FFmpeg cannot be loaded (ffmpeg_available).
  bool open(const std::string& url) EXCLUDES(_mutex);

  std::size_t process(void* buffer, std::size_t bytes) EXCLUDES(_mutex) override;
  // Drops what is buffered; fails for a target at or past the duration,
  // and when a read of the input failed on the way (then the position is
  // unknown). Repositions by timestamp, and by byte position when that
  // fails; after a timestamp seek the audio starts at the target (what the
  // packet it landed on holds before the target is skipped).
  bool seek(std::int64_t ms) EXCLUDES(_mutex) override;
  void flush() EXCLUDES(_mutex) override;
  void close() EXCLUDES(_mutex) override;
  bool start() EXCLUDES(_mutex) override;
  std::int64_t duration() EXCLUDES(_mutex) override;
  int type_id() const override { return kFilterSource; }
  // Undecodable packets per packet read (not a number before any packet).
  double error_ratio() const override;

  void interrupt_reads() override { _interrupted.store(true); }
  void resume_reads() override EXCLUDES(_mutex);
  // Whether the stream ended early because its input decoded to nothing
  // for kMaxUndecodedBytes; cleared by open and seek.
  bool undecodable() const override { return _undecodable.load(); }

  seek_method last_seek_method() const EXCLUDES(_mutex);

  // How long a read of `url` may wait for bytes before the stream ends, in
  // microseconds (0 for a local file). A read of the local peer stream
  // waits for the stream session's own verdict.
  static std::int64_t network_read_timeout_us(const std::string& url);
  // The decoded stream's FFmpeg channel mask (AV_CH_* bits), 0 when its
  // layout is not one of named channels.
  std::uint64_t channel_mask() const EXCLUDES(_mutex);

 private:
  // Opens the input and reads its stream information into _context.
  bool open_input(const std::string& url) REQUIRES(_mutex);
  // av_read_frame into _packet, bounded in bytes for a local file.
  int read_packet() REQUIRES(_mutex);
  // Makes the next frame's samples the served buffer; false at the end,
  // on a stop and once the input decoded to nothing for too long.
  bool next_frame() REQUIRES(_mutex);
  // Whether the input was read for kMaxUndecodedBytes since audio was last
  // decoded (or the stream was opened or sought); sets _undecodable then.
  bool gave_up_undecodable() REQUIRES(_mutex);
  // What the byte stream has read so far (0 without one).
  std::int64_t input_bytes_read() const REQUIRES(_mutex);
  // Hands the decoder the next packet of the stream (or, at the end of the
  // input, the empty packet that drains it); false when nothing can be fed.
  bool feed_decoder() REQUIRES(_mutex);
  // Converts the decoded frame into the served buffer; false when the frame
  // cannot be served.
  bool take_frame() REQUIRES(_mutex);
  // Skips the served buffer's audio that lies before the seek target.
  void trim_to_seek_target() REQUIRES(_mutex);
  void flush_locked() REQUIRES(_mutex);
  // Lets reading go on after a read that interrupt_reads cut short.
  void forget_interrupted_read() REQUIRES(_mutex);
  void close_locked() REQUIRES(_mutex);
  // The two ways of repositioning; each answers FFmpeg's result (>= 0 = done).
  int seek_by_timestamp(std::int64_t ms, std::int64_t* ts) REQUIRES(_mutex);
  int seek_by_bytes(std::int64_t ms) REQUIRES(_mutex);
  static int interrupt_callback(void* opaque);

  friend class FFMPEGSourceFilterPeer;  // tests reach the byte seek directly

  mutable mutex _mutex;
  std::atomic<bool> _interrupted{false};
  fileutf_input _file GUARDED_BY(_mutex);
  format_context_ptr _context GUARDED_BY(_mutex);
  codec_context_ptr _codec GUARDED_BY(_mutex);
  int _stream_index GUARDED_BY(_mutex) = -1;
  packet_ptr _packet GUARDED_BY(_mutex);
  bool _packet_pending GUARDED_BY(_mutex) = false;    // _packet holds a packet not yet decoded
  bool _draining GUARDED_BY(_mutex) = false;          // the empty packet has been sent
  bool _read_interrupted GUARDED_BY(_mutex) = false;  // reading stopped on interrupt_reads
  frame_ptr _frame GUARDED_BY(_mutex);
  std::vector<std::int16_t> _pcm GUARDED_BY(_mutex);  // the served buffer
  std::size_t _valid GUARDED_BY(_mutex) = 0;          // bytes of _pcm that are valid
  std::size_t _offset GUARDED_BY(_mutex) = 0;         // bytes of _pcm already served
  int _rate GUARDED_BY(_mutex) = 0;
  int _channels GUARDED_BY(_mutex) = 0;
  std::uint64_t _channel_mask GUARDED_BY(_mutex) = 0;
  // input_bytes_read when audio was last decoded, or at open or seek.
  std::int64_t _decoded_at_byte GUARDED_BY(_mutex) = 0;
  std::atomic<bool> _undecodable{false};
  std::atomic<std::int64_t> _packets{0};  // packets of the stream read
  std::atomic<std::int64_t> _errors{0};   // of which undecodable
  std::int64_t _duration GUARDED_BY(_mutex) = -1;
  std::int64_t _data_offset GUARDED_BY(_mutex) = 0;
  // After a timestamp seek: the target in stream time; decoded audio before
  // it is dropped. AV_NOPTS_VALUE when nothing is to be dropped.
  std::int64_t _trim_until GUARDED_BY(_mutex) = AV_NOPTS_VALUE;
  std::int64_t _trimmed GUARDED_BY(_mutex) = 0;  // frames dropped since the seek
  seek_method _last_seek GUARDED_BY(_mutex) = seek_method::none;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_
