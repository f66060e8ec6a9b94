// FFMPEGSourceFilter: the first filter of a graph that plays or
// fingerprints a song. It decodes the first audio stream of any container
// and codec FFmpeg knows into interleaved signed 16-bit PCM on its single
// output pin, one packet at a time, at the stream's rate and channel count
// (at most 2 where the decoder can downmix).
//
// URLs: "fileutf://" and a UTF-8 path (also a plain path) read a local file
// through fileutf_input; "http://" and "https://" (the local peer stream)
// go through FFmpeg's network protocols, whose blocking reads give up when
// the graph stops (ReadInterruption) or after a stall; on the local peer
// stream, when the streaming server ends the response.
//
// Undecodable packets, and frames whose rate or channel count no longer
// match the pin (a chained stream that changes format), are counted and
// skipped; error_ratio reports them against the packets read.
//
// Threads: process runs on the read-ahead producer or a fingerprinting
// thread; seek and flush come from the graph's control thread; the filter's
// mutex serialises them. open and close belong to the control thread while
// nothing pulls.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/fileutf_input.h"

namespace core2 {

class FFMPEGSourceFilter : public BaseFilter, public ReadInterruption {
 public:
  // How the last successful seek repositioned the input.
  enum class seek_method { none, timestamp, bytes };

  FFMPEGSourceFilter();
  ~FFMPEGSourceFilter() override;

  // Opens the input, finds its first audio stream, opens the decoder and
  // creates the output pin (rate, channels, 16). False, without a pin, when
  // the input cannot be opened, has no audio stream or no decoder for it.
  bool open(const std::string& url);

  std::size_t process(void* buffer, std::size_t bytes) override;
  // Drops what is buffered; fails for a target at or past the duration.
  // Repositions by timestamp, and by byte position when that fails; after a
  // timestamp seek the audio starts at the target (what the packet it
  // landed on holds before the target is skipped).
  bool seek(std::int64_t ms) override;
  void flush() override;
  void close() override;
  bool start() override;
  std::int64_t duration() override { return _duration; }
  int type_id() const override { return kFilterSource; }
  // Undecodable packets per packet read (not a number before any packet).
  double error_ratio() const override;

  void interrupt_reads() override { _interrupted.store(true); }

  seek_method last_seek_method() const { return _last_seek; }

  // How long a read of `url` may wait for bytes before the stream ends, in
  // microseconds (0 for a local file). A read of the local peer stream
  // waits for the stream session's own verdict.
  static std::int64_t network_read_timeout_us(const std::string& url);
  // The decoded stream's FFmpeg channel mask (AV_CH_* bits), 0 when its
  // layout is not one of named channels.
  std::uint64_t channel_mask() const { return _channel_mask; }

 private:
  bool open_input(const std::string& url);
  // Makes the next frame's samples the served buffer; false at the end.
  bool next_frame();
  // Hands the decoder the next packet of the stream (or, at the end of the
  // input, the empty packet that drains it); false when nothing can be fed.
  bool feed_decoder();
  // Converts the decoded frame into the served buffer; false when the frame
  // cannot be served.
  bool take_frame();
  // Skips the served buffer's audio that lies before the seek target.
  void trim_to_seek_target();
  void flush_locked();
  // The two ways of repositioning; each answers FFmpeg's result (>= 0 = done).
  int seek_by_timestamp(std::int64_t ms, std::int64_t* ts);
  int seek_by_bytes(std::int64_t ms);
  static int interrupt_callback(void* opaque);

  friend class FFMPEGSourceFilterPeer;  // tests reach the byte seek directly

  std::mutex _mutex;
  std::atomic<bool> _interrupted{false};
  fileutf_input _file;
  format_context_ptr _context;
  codec_context_ptr _codec;
  int _stream_index = -1;
  packet_ptr _packet;
  bool _packet_pending = false;    // _packet holds a packet not yet decoded
  bool _draining = false;          // the empty packet has been sent
  bool _read_interrupted = false;  // the last read gave up on interrupt_reads
  frame_ptr _frame;
  std::vector<std::int16_t> _pcm;  // the served buffer
  std::size_t _valid = 0;          // bytes of _pcm that are valid
  std::size_t _offset = 0;         // bytes of _pcm already served
  int _rate = 0;
  int _channels = 0;
  std::uint64_t _channel_mask = 0;
  std::atomic<std::int64_t> _packets{0};  // packets of the stream read
  std::atomic<std::int64_t> _errors{0};   // of which undecodable
  std::int64_t _duration = -1;
  std::int64_t _data_offset = 0;
  // After a timestamp seek: the target in stream time; decoded audio before
  // it is dropped. AV_NOPTS_VALUE when nothing is to be dropped.
  std::int64_t _trim_until = AV_NOPTS_VALUE;
  std::int64_t _trimmed = 0;  // frames dropped since the seek
  seek_method _last_seek = seek_method::none;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_SOURCE_FILTER_H_
