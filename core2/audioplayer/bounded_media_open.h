// open_bounded_media: the one way a local file is opened for FFmpeg, by the
// importer's probe (probe_media_file) and by playback and fingerprinting
// (FFMPEGSourceFilter) alike, within fixed bounds of bytes and time.
//
// FFmpeg's own limits do not bound a hostile file: its probesize counts the
// packets a demuxer hands out, but a parser that finds no frame (an MPEG
// file whose announced ID3v2 tag is followed by nothing but zeros, as a
// pre-allocated or partial download looks) pulls packet after packet and
// keeps them all, to the end of the file: gigabytes read and held for
// minutes. The bounds are therefore kept by the file's own I/O context
// (fileutf_input::limit_reads), which refuses reads past them, and by the
// format context's interrupt callback, which FFmpeg asks between packets.
// The memory a parser can keep is bounded with the bytes it can read.
//
//   fileutf_input input;
//   format_context_ptr context;
//   if (!open_bounded_media(input, path, context)) return false;
//
// Threads: may be called from any thread; the input and the context belong
// to the caller's thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_BOUNDED_MEDIA_OPEN_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_BOUNDED_MEDIA_OPEN_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/fileutf_input.h"

namespace core2 {

// What FFmpeg may read while it opens the file and reads its head: tags and
// embedded pictures (as much as the tag reader may read of a file), an MP4
// file's index.
constexpr std::int64_t kMaxOpenHeadBytes = 32 * 1024 * 1024;
// FFmpeg's probesize (its default), handed on explicitly: the bytes of
// packets it looks at for the streams' parameters.
constexpr std::int64_t kProbeSizeBytes = 5000000;
// FFmpeg's analyzeduration (its default for audio), in microseconds.
constexpr std::int64_t kAnalyzeDurationMicroseconds = 5000000;
// What FFmpeg may read while it looks for the streams' parameters: room for
// kProbeSizeBytes and the look at the file's end that estimates a duration.
constexpr std::int64_t kMaxStreamInfoBytes = 16 * 1024 * 1024;
// What one read of a packet may read once the file is open (a parser
// looking for the next frame across junk).
constexpr std::int64_t kMaxPacketReadBytes = 16 * 1024 * 1024;
// What playback reads of a file, once open, without decoding any audio
// before it gives the file up as undecodable: as much as one packet read
// may cross, so that junk a parser passes over in one read (a tag between
// two concatenated songs) does not end a song.
constexpr std::int64_t kMaxUndecodedBytes = kMaxPacketReadBytes;
// The time the open and the look for the streams' parameters may take
// together: ample for a disk that spins up or a slow share, while a file
// that ran into no other bound is cut short all the same.
constexpr std::chrono::seconds kMaxOpenTime{10};

// Opens the local file `url` (a UTF-8 path, "fileutf://" optional) into
// `input`, opens its format context into `context` (reading through
// `input`) and reads its stream information, within the bounds above
// (counted from the call; the deadline on `input`'s clock). True when all
// of it was done within them; false, with `context` and `input` closed,
// when the file cannot be opened, is no format FFmpeg knows, has no stream
// information or a bound cut the reading short (logged). On success
// `input`'s reads are no longer bounded.
bool open_bounded_media(fileutf_input& input, const std::string& url, format_context_ptr& context);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_BOUNDED_MEDIA_OPEN_H_
