// ffmpeg_library: FFmpeg's libraries, loaded when the process first probes
// or decodes a file instead of at its start.
//
// FFmpeg's libraries bring more than a hundred shared libraries with them;
// loading them at start-up cost a library tool or the program 60 to 200 ms
// before it did anything, also when it never plays or probes a file (a
// rescan of an unchanged library). Every call into FFmpeg therefore goes
// through ffmpeg(): its first call loads libavutil, libavcodec and
// libavformat of the major versions the code was built against, looks up
// the calls below, quiets FFmpeg's own log and starts its network layer
// (peer streams); later calls return the same table.
//
//   AVFormatContext* c = ffmpeg().avformat_alloc_context();
//
// The load is tried first in a short-lived copy of the program
// (ffmpeg_load_probe.h), so that a library that would end the process
// which maps it (a copy cut short: SIGBUS in dlopen) ends only the copy.
// A process that cannot load them (a broken installation: a library
// missing, cut short, or one without the calls below) goes on without
// them:
// ffmpeg_available() answers false, with the reason in the error log and
// in ffmpeg_load_error(), and every part that decodes or probes asks it
// before its first call and fails as on a file it cannot read. The
// program then browses its library and says that playback is not
// available.
//
//   if (!ffmpeg_available()) return false;
//   AVFormatContext* c = ffmpeg().avformat_alloc_context();
//
// Threads: ffmpeg_available() and ffmpeg() may be called from any thread;
// the first caller loads, the others wait for it. The libraries stay
// loaded until exit.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LIBRARY_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LIBRARY_H_

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace core2 {

// The calls the audio code makes, by the library that exports them.
#define HV_FFMPEG_CALLS(X)                  \
  X(avutil, av_dict_free)                   \
  X(avutil, av_dict_get)                    \
  X(avutil, av_dict_set)                    \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_free)                        \
  X(avutil, av_freep)                       \
  X(avutil, av_get_packed_sample_fmt)       \
  X(avutil, av_log_set_level)               \
  X(avutil, av_malloc)                      \
  X(avutil, av_rescale)                     \
  X(avutil, av_rescale_q)                   \
  X(avutil, av_sample_fmt_is_planar)        \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_find_decoder)          \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_send_packet)           \
  X(avformat, av_find_best_stream)          \
  X(avformat, av_read_frame)                \
  X(avformat, av_read_play)                 \
  X(avformat, av_seek_frame)                \
  X(avformat, avformat_alloc_context)       \
  X(avformat, avformat_close_input)         \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_network_init)        \
  X(avformat, avformat_open_input)          \
  X(avformat, avio_alloc_context)           \
  X(avformat, avio_context_free)            \
  X(avformat, avio_size)

struct ffmpeg_calls {
#define HV_FFMPEG_CALL_MEMBER(library, name) decltype(&::name) name;
  HV_FFMPEG_CALLS(HV_FFMPEG_CALL_MEMBER)
#undef HV_FFMPEG_CALL_MEMBER
};

// Whether FFmpeg's libraries are loaded, with every call; the first call
// loads them.
bool ffmpeg_available();
// Why they could not be loaded (empty when they were).
const std::string& ffmpeg_load_error();
// Whether a load was made and failed; never loads (for a thread that must
// not wait for a load).
bool ffmpeg_load_failed();

// The calls, once ffmpeg_available() said they are there (calling it
// otherwise is a fault of the caller's, and stops the process).
const ffmpeg_calls& ffmpeg();

// Opens the libraries in this process, looks up every call, quiets
// FFmpeg's log and starts its network layer: the load itself, without the
// trial that comes first in ffmpeg_available() and without a word in the
// log. False, with the reason in `error`, when a library cannot be opened
// or lacks a call (what was opened stays: a library cannot always be
// unloaded safely). Called by ffmpeg_available() and by the trial's copy.
bool load_ffmpeg_here(ffmpeg_calls* calls, std::string* error);

// How many times the process loaded the libraries: 0 before the first
// call, 1 after it (for tests).
int ffmpeg_loads();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_LIBRARY_H_
