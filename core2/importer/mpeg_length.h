// mpeg_frames_length: the length of an MPEG audio file without a Xing or
// VBRI header, as its frames play it.
//
// Without such a header TagLib estimates the length from the bytes between
// the first frame and the last at the first frame's bitrate. Bytes in
// between that are no frames (a run of zeros where a download left a gap,
// a stream cut and joined) count as audio then: a 3 s song with a
// megabyte of zeros after its first frames shows 68 s, though the decoder
// passes over the zeros and plays 3 s. So does a stream whose frames change
// their bitrate without announcing it.
//
// A stream of one bitrate without a gap puts its last frame at a whole
// number of frames from the first, to the byte or two of padding the
// encoder adds now and then; such a stream keeps TagLib's length at no
// cost. Any other is walked frame by frame through TagLib's reader (which
// reads through the importer's bounded stream), counting the samples of
// the frames that follow the first frame's layout and passing over what
// is no frame.
//
//   std::int64_t ms = 0;
//   if (mpeg_frames_length(mpeg_file, first_frame_near, stream, ms)) ...
//
// Thread safety: one thread at a time, like the TagLib file it reads.
#ifndef HARMOVANTA_CORE2_IMPORTER_MPEG_LENGTH_H_
#define HARMOVANTA_CORE2_IMPORTER_MPEG_LENGTH_H_

#include <cstdint>

#include <taglib/mpegfile.h>

#include "importer/song_stream.h"

namespace core2 {

// For `file` (read through `stream`), whose properties hold no Xing or VBRI
// header: true with its frames' length in `ms` when TagLib's estimate
// counts bytes that are no frames or frames of another bitrate; false when
// the estimate stands (a gapless stream of one bitrate) or when the frames
// could not be walked within the stream's bound (the estimate is all there
// is). `first_frame_near` is where to look for the first frame: the first
// byte that is not zero after the file's ID3v2 tag.
bool mpeg_frames_length(TagLib::MPEG::File& file, std::int64_t first_frame_near,
                        const song_stream& stream, std::int64_t& ms);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_MPEG_LENGTH_H_
