#include "audioplayer/ffmpeg_source_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audioplayer/bounded_media_open.h"
#include "utils/log.h"

namespace core2 {

namespace {

// Room for one maximal audio frame of the old FFmpeg API (192000 bytes plus
// padding); larger frames grow the buffer once.
constexpr std::size_t kInitialSamples = 192008 / 2;
// A network read that makes no progress for this long ends the stream.
constexpr std::int64_t kNetworkTimeoutMicroseconds = 15000000;
// The local peer stream is served by our own streaming server, which ends
// the response when the stream session gives its verdict: complete, given
// up (a dead or silent peer: no progress for the session's stall limit of
// 60 s, then at most three peer look-ups) or stopped. Its reads wait for
// that verdict, so that a dead peer is reported as such and not as an
// interrupted stream, and a slow peer is not cut off; stopping the graph
// interrupts them at once. This bound only guards against a server that
// never ends a response.
constexpr std::int64_t kPeerStreamTimeoutMicroseconds = 600000000;
constexpr char kPeerStreamPrefix[] = "http://127.0.0.1:";
constexpr char kNetworkProtocols[] = "http,https,tcp,tls";
// A seek lands on a packet at or before its target; at most this much
// decoded audio before the target is dropped.
constexpr std::int64_t kMaxTrimSeconds = 10;

bool is_network_url(const std::string& url) {
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

bool is_peer_stream_url(const std::string& url) {
  return url.compare(0, sizeof kPeerStreamPrefix - 1, kPeerStreamPrefix) == 0;
}

// Full scale is +-1.0; rounds to nearest, halves away from zero, and
// saturates (NaN gives 0). Branch-free, so the loops below vectorise.
template <typename T>
std::int16_t from_float(T x) {
  T v = x * T(32768);
  v = v == v ? v : T(0);
  v = v < T(-32768) ? T(-32768) : v;
  v = v > T(32767) ? T(32767) : v;
  return static_cast<std::int16_t>(static_cast<int>(v + std::copysign(T(0.5), v)));
}

// Writes `frames` frames of `channels` interleaved samples from the frame's
// packed or planar data of type T into `out`.
template <typename T, typename Convert>
void interleave(const AVFrame* frame, int channels, bool planar, std::int16_t* out,
                Convert convert) {
  const std::size_t frames = static_cast<std::size_t>(frame->nb_samples);
  if (planar) {
    for (int c = 0; c < channels; ++c) {
      const T* in = reinterpret_cast<const T*>(frame->extended_data[c]);
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = convert(in[i]);
    }
  } else {
    const T* in = reinterpret_cast<const T*>(frame->extended_data[0]);
    const std::size_t n = frames * channels;
    for (std::size_t i = 0; i < n; ++i) out[i] = convert(in[i]);
  }
}

#if defined(__SSE2__)
// Four floats to four saturated 32-bit integers, rounded to nearest.
inline __m128i scale_float4(const float* in) {
  const __m128 v = _mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(32768.0f));
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f)));
}

// Most decoders of lossy formats produce float samples, so these two
// shapes get vector code: planar stereo and packed (or mono) data.
bool convert_float_fast(const AVFrame* frame, int channels, bool planar, std::int16_t* out) {
  const std::size_t frames = static_cast<std::size_t>(frame->nb_samples);
  std::size_t i = 0;
  if (planar && channels == 2) {
    const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
    const float* right = reinterpret_cast<const float*>(frame->extended_data[1]);
    for (; i + 4 <= frames; i += 4) {
      const __m128i l = scale_float4(left + i);
      const __m128i r = scale_float4(right + i);
      // l0 r0 l1 r1 | l2 r2 l3 r3, packed to 16 bits with saturation.
      const __m128i lr = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), lr);
    }
    for (; i < frames; ++i) {
      out[2 * i] = from_float(left[i]);
      out[2 * i + 1] = from_float(right[i]);
    }
    return true;
  }
  if (!planar || channels == 1) {
    const float* in = reinterpret_cast<const float*>(frame->extended_data[0]);
    const std::size_t n = frames * channels;
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_packs_epi32(scale_float4(in + i), scale_float4(in + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    for (; i < n; ++i) out[i] = from_float(in[i]);
    return true;
  }
  return false;
}
#endif

// Converts a decoded frame of any sample format to interleaved s16.
bool convert_to_s16(const AVFrame* frame, int channels, std::int16_t* out) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = ffmpeg().av_sample_fmt_is_planar(format) != 0;
#if defined(__SSE2__)
  if (ffmpeg().av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_FLT &&
      convert_float_fast(frame, channels, planar, out)) {
    return true;
  }
#endif
  switch (ffmpeg().av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      interleave<std::uint8_t>(frame, channels, planar, out, [](std::uint8_t x) {
        return static_cast<std::int16_t>((static_cast<int>(x) - 128) * 256);
      });
      return true;
    case AV_SAMPLE_FMT_S16:
      interleave<std::int16_t>(frame, channels, planar, out, [](std::int16_t x) { return x; });
      return true;
    case AV_SAMPLE_FMT_S32:
      interleave<std::int32_t>(frame, channels, planar, out,
                               [](std::int32_t x) { return static_cast<std::int16_t>(x >> 16); });
      return true;
    case AV_SAMPLE_FMT_S64:
      interleave<std::int64_t>(frame, channels, planar, out,
                               [](std::int64_t x) { return static_cast<std::int16_t>(x >> 48); });
      return true;
    case AV_SAMPLE_FMT_FLT:
      interleave<float>(frame, channels, planar, out, [](float x) { return from_float(x); });
      return true;
    case AV_SAMPLE_FMT_DBL:
      interleave<double>(frame, channels, planar, out, [](double x) { return from_float(x); });
      return true;
    default:
      return false;
  }
}

}  // namespace

std::int64_t FFMPEGSourceFilter::network_read_timeout_us(const std::string& url) {
  if (!is_network_url(url)) return 0;
  return is_peer_stream_url(url) ? kPeerStreamTimeoutMicroseconds : kNetworkTimeoutMicroseconds;
}

FFMPEGSourceFilter::FFMPEGSourceFilter() { _pcm.resize(kInitialSamples); }

FFMPEGSourceFilter::~FFMPEGSourceFilter() { close(); }

int FFMPEGSourceFilter::interrupt_callback(void* opaque) {
  return static_cast<FFMPEGSourceFilter*>(opaque)->_interrupted.load() ? 1 : 0;
}

bool FFMPEGSourceFilter::open_input(const std::string& url) {
  // A local file is opened, and its stream information read, within the
  // bounds every local open keeps; once open, a stop interrupts its reads.
  if (!is_network_url(url)) {
    if (!open_bounded_media(_file, url, _context)) return false;
    _file.watch_stop(&_interrupted);
    return true;
  }
  av_options options;
  AVFormatContext* raw = ffmpeg().avformat_alloc_context();
  if (raw == nullptr) return false;
  raw->interrupt_callback.callback = &interrupt_callback;
  raw->interrupt_callback.opaque = this;
  options.set("protocol_whitelist", kNetworkProtocols);
  options.set("rw_timeout", std::to_string(network_read_timeout_us(url)).c_str());
  if (ffmpeg().avformat_open_input(&raw, url.c_str(), nullptr, options.get()) < 0) return false;
  _context.reset(raw);
  return ffmpeg().avformat_find_stream_info(_context.get(), nullptr) >= 0;
}

int FFMPEGSourceFilter::read_packet() {
  // One packet may cost a bounded read of a local file: a parser that finds
  // no frame in what follows (zeros to the end of a partial download)
  // would read and keep the rest of the file.
  _file.limit_reads(kMaxPacketReadBytes);
  const int result = ffmpeg().av_read_frame(_context.get(), _packet.get());
  _file.limit_reads(-1);
  return result;
}

bool FFMPEGSourceFilter::open(const std::string& url) {
  mutex_guard lock(_mutex);
  close_locked();
  _interrupted.store(false);
  _stream_index = -1;
  // Without FFmpeg nothing opens (the window says that playback is not
  // available); its packet and frame are made at the first open.
  if (!ffmpeg_available()) return false;
  if (!_packet) _packet.reset(ffmpeg().av_packet_alloc());
  if (!_frame) _frame.reset(ffmpeg().av_frame_alloc());
  if (!_packet || !_frame || !open_input(url)) {
    close_locked();
    return false;
  }
  ffmpeg().av_read_play(_context.get());

  AVStream* stream = nullptr;
  for (unsigned i = 0; i < _context->nb_streams; ++i) {
    if (_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream = _context->streams[i];
      break;
    }
  }
  const AVCodec* decoder =
      stream ? ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
  if (decoder != nullptr) _codec.reset(ffmpeg().avcodec_alloc_context3(decoder));
  if (!_codec || ffmpeg().avcodec_parameters_to_context(_codec.get(), stream->codecpar) < 0) {
    close_locked();
    return false;
  }
  // With the packets' time base the decoder moves a frame's timestamp past
  // the samples it skips (an Opus stream's pre-skip), so that the trim after
  // a seek counts from where the audio really starts.
  _codec->pkt_timebase = stream->time_base;
  _codec->workaround_bugs = FF_BUG_AUTODETECT;
  _codec->err_recognition = AV_EF_CAREFUL;
  av_options decoder_options;
  if (stream->codecpar->ch_layout.nb_channels > 2) decoder_options.set("downmix", "stereo");
  if (ffmpeg().avcodec_open2(_codec.get(), decoder, decoder_options.get()) < 0 ||
      _codec->sample_rate <= 0 || _codec->ch_layout.nb_channels <= 0) {
    close_locked();
    return false;
  }
  _stream_index = stream->index;
  _rate = _codec->sample_rate;
  _channels = _codec->ch_layout.nb_channels;
  _channel_mask = _codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? _codec->ch_layout.u.mask : 0;
  _valid = _offset = 0;
  _packet_pending = _draining = false;
  _packets.store(0);
  _errors.store(0);
  _undecodable.store(false);
  _last_seek = seek_method::none;

  if (stream->duration != AV_NOPTS_VALUE) {
    _duration = ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  } else if (_context->duration != AV_NOPTS_VALUE) {
    _duration = ffmpeg().av_rescale(_context->duration, 1000, AV_TIME_BASE);
  } else {
    _duration = -1;
  }

  // The data offset is where the first audio packet starts; that packet is
  // kept for the first process.
  _data_offset = 0;
  while (read_packet() >= 0) {
    if (_packet->stream_index == _stream_index) {
      if (_packet->pos >= 0) _data_offset = _packet->pos;
      _packet_pending = true;
      _packets.fetch_add(1);
      break;
    }
    ffmpeg().av_packet_unref(_packet.get());
  }

  _decoded_at_byte = input_bytes_read();
  add_output_pin(pin_format::pcm(_rate, _channels));
  return true;
}

bool FFMPEGSourceFilter::start() {
  resume_reads();
  return true;
}

void FFMPEGSourceFilter::resume_reads() {
  mutex_guard lock(_mutex);
  _interrupted.store(false);
  forget_interrupted_read();
}

void FFMPEGSourceFilter::forget_interrupted_read() {
  if (_read_interrupted && _context && _context->pb != nullptr) {
    // The interrupted read left the byte stream marked as ended; nothing
    // was lost, so reading simply goes on.
    _context->pb->eof_reached = 0;
    _context->pb->error = 0;
  }
  _read_interrupted = false;
}

std::size_t FFMPEGSourceFilter::process(void* buffer, std::size_t bytes) {
  mutex_guard lock(_mutex);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    if (_offset >= _valid && !next_frame()) break;
    const std::size_t n = std::min(_valid - _offset, bytes - done);
    std::memcpy(out + done, reinterpret_cast<const std::uint8_t*>(_pcm.data()) + _offset, n);
    _offset += n;
    done += n;
  }
  return done;
}

std::int64_t FFMPEGSourceFilter::input_bytes_read() const {
  return _context && _context->pb != nullptr ? _context->pb->bytes_read : 0;
}

bool FFMPEGSourceFilter::gave_up_undecodable() {
  if (_undecodable.load()) return true;
  if (input_bytes_read() - _decoded_at_byte < kMaxUndecodedBytes) return false;
  write_error_log("FFMPEGSourceFilter: %lld bytes decoded to no audio; the stream ends here",
                  static_cast<long long>(input_bytes_read() - _decoded_at_byte));
  _undecodable.store(true);
  return true;
}

bool FFMPEGSourceFilter::next_frame() {
  if (!_codec) return false;
  for (;;) {
    // A stop is not kept waiting by a run of packets that decode to nothing;
    // nothing is lost, the next start decodes on (and reads on, should a
    // read have been interrupted on the way to the packet in hand).
    if (_interrupted.load()) {
      _read_interrupted = true;
      return false;
    }
    const int result = ffmpeg().avcodec_receive_frame(_codec.get(), _frame.get());
    if (result == 0) {
      const bool served = take_frame();
      ffmpeg().av_frame_unref(_frame.get());
      if (served) return true;
      continue;
    }
    if (result == AVERROR_EOF) return false;
    if (result != AVERROR(EAGAIN)) _errors.fetch_add(1);
    if (gave_up_undecodable() || !feed_decoder()) return false;
  }
}

bool FFMPEGSourceFilter::feed_decoder() {
  if (_draining) return false;
  while (!_packet_pending) {
    const int result = read_packet();
    if (result < 0) {
      // An interrupted read is not the end: the next start reads on. (A
      // parser cut short in a local file may answer another error.)
      if (_interrupted.load()) {
        _read_interrupted = true;
        return false;
      }
      // The end of the input: drain what the decoder still holds.
      _draining = true;
      ffmpeg().avcodec_send_packet(_codec.get(), nullptr);
      return true;
    }
    if (_packet->stream_index == _stream_index) {
      _packet_pending = true;
      _packets.fetch_add(1);
    } else {
      ffmpeg().av_packet_unref(_packet.get());
    }
  }
  const int result = ffmpeg().avcodec_send_packet(_codec.get(), _packet.get());
  if (result == AVERROR(EAGAIN)) return true;  // frames first; the packet stays
  ffmpeg().av_packet_unref(_packet.get());
  _packet_pending = false;
  if (result < 0) _errors.fetch_add(1);
  return true;
}

bool FFMPEGSourceFilter::take_frame() {
  const AVFrame* frame = _frame.get();
  const int channels = frame->ch_layout.nb_channels;
  if (channels == 0 || frame->sample_rate < 8000 || frame->nb_samples <= 0) return false;
  if (channels != _channels || frame->sample_rate != _rate) {
    _errors.fetch_add(1);  // the pin cannot carry it
    return false;
  }
  const std::size_t samples = static_cast<std::size_t>(frame->nb_samples) * channels;
  if (samples > _pcm.size()) _pcm.resize(samples);
  if (!convert_to_s16(frame, channels, _pcm.data())) {
    _errors.fetch_add(1);
    return false;
  }
  // Audio, even where a seek's trim drops it.
  _decoded_at_byte = input_bytes_read();
  _valid = samples * sizeof(std::int16_t);
  _offset = 0;
  trim_to_seek_target();
  return _offset < _valid;
}

void FFMPEGSourceFilter::trim_to_seek_target() {
  if (_trim_until == AV_NOPTS_VALUE) return;
  const std::int64_t pts = _frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) return;  // cannot tell; keep the audio
  std::int64_t behind;
  if (pts >= _trim_until || __builtin_sub_overflow(_trim_until, pts, &behind)) {
    _trim_until = AV_NOPTS_VALUE;  // at or past the target
    return;
  }
  const AVStream* stream = _context->streams[_stream_index];
  const std::int64_t early = ffmpeg().av_rescale_q(behind, stream->time_base, AVRational{1, _rate});
  const std::int64_t frames = static_cast<std::int64_t>(_valid / (2 * _channels));
  if (early <= 0 || _trimmed + early > kMaxTrimSeconds * _rate) {
    _trim_until = AV_NOPTS_VALUE;  // at the target, or the timestamps are not to be trusted
    return;
  }
  const std::int64_t dropped = std::min(early, frames);
  _offset = static_cast<std::size_t>(dropped) * 2 * _channels;
  _trimmed += dropped;
  if (dropped < frames) _trim_until = AV_NOPTS_VALUE;
}

void FFMPEGSourceFilter::flush_locked() {
  _trim_until = AV_NOPTS_VALUE;
  if (_packet_pending) {
    ffmpeg().av_packet_unref(_packet.get());
    _packet_pending = false;
  }
  _valid = _offset = 0;
}

void FFMPEGSourceFilter::flush() {
  mutex_guard lock(_mutex);
  flush_locked();
}

int FFMPEGSourceFilter::seek_by_timestamp(std::int64_t ms, std::int64_t* ts) {
  const AVStream* stream = _context->streams[_stream_index];
  *ts = ffmpeg().av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) *ts += stream->start_time;
  return ffmpeg().av_seek_frame(_context.get(), _stream_index, *ts, AVSEEK_FLAG_BACKWARD);
}

int FFMPEGSourceFilter::seek_by_bytes(std::int64_t ms) {
  std::int64_t position = 0;
  if (_context->bit_rate > 0) {
    position = ffmpeg().av_rescale(ms, _context->bit_rate, 8000);
  } else {
    const std::int64_t size = ffmpeg().avio_size(_context->pb);
    if (size > _data_offset && _duration > 0) {
      position = ffmpeg().av_rescale(ms, size - _data_offset, _duration);
    }
  }
  return ffmpeg().av_seek_frame(_context.get(), _stream_index, position + _data_offset,
                                AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY);
}

bool FFMPEGSourceFilter::seek(std::int64_t ms) {
  mutex_guard lock(_mutex);
  flush_locked();
  if (!_context || static_cast<std::uint64_t>(ms) >= static_cast<std::uint64_t>(_duration)) {
    return false;
  }
  // A read cut short by the last stop says nothing about this seek, which
  // reads what the demuxer needs; a read that fails during the seek (an
  // I/O error, a stop under way) fails it, though FFmpeg may answer that
  // it repositioned.
  forget_interrupted_read();
  AVIOContext* const io = _context->pb;
  if (io != nullptr) io->error = 0;
  std::int64_t ts = AV_NOPTS_VALUE;
  seek_method method = seek_method::timestamp;
  int result = seek_by_timestamp(ms, &ts);
  if (result < 0) {
    method = seek_method::bytes;
    result = seek_by_bytes(ms);
  }
  if (result >= 0 && ((io != nullptr && io->error < 0) || _interrupted.load())) {
    result = io != nullptr && io->error < 0 ? io->error : AVERROR_EXIT;
    // The next read must not take the failed seek's state for the end.
    _read_interrupted = true;
  }
  if (result < 0) {
    write_error_log("FFMPEGSourceFilter::seek: cannot seek to %lld ms", static_cast<long long>(ms));
    return false;
  }
  ffmpeg().avcodec_flush_buffers(_codec.get());
  _draining = false;
  _undecodable.store(false);
  _decoded_at_byte = input_bytes_read();
  _last_seek = method;
  _trim_until = method == seek_method::timestamp ? ts : AV_NOPTS_VALUE;
  _trimmed = 0;
  return true;
}

void FFMPEGSourceFilter::close() {
  mutex_guard lock(_mutex);
  close_locked();
}

void FFMPEGSourceFilter::close_locked() {
  flush_locked();
  _draining = false;
  _codec.reset();
  _stream_index = -1;
  _context.reset();  // before the input it reads from
  _file.close();
  _duration = -1;
  _rate = _channels = 0;
  _channel_mask = 0;
  remove_pins();
}

std::int64_t FFMPEGSourceFilter::duration() {
  mutex_guard lock(_mutex);
  return _duration;
}

FFMPEGSourceFilter::seek_method FFMPEGSourceFilter::last_seek_method() const {
  mutex_guard lock(_mutex);
  return _last_seek;
}

std::uint64_t FFMPEGSourceFilter::channel_mask() const {
  mutex_guard lock(_mutex);
  return _channel_mask;
}

double FFMPEGSourceFilter::error_ratio() const {
  return static_cast<float>(_errors.load()) / static_cast<float>(_packets.load());
}

}  // namespace core2
