#include "importer/mpeg_length.h"

#include <cmath>

#include <taglib/mpegheader.h>

namespace core2 {
namespace {

// Whether `frame` belongs to the stream that `first` begins: the same MPEG
// version, layer and sample rate (the bitrate of a frame may change).
bool same_stream(const TagLib::MPEG::Header& frame, const TagLib::MPEG::Header& first) {
  return frame.version() == first.version() && frame.layer() == first.layer() &&
         frame.sampleRate() == first.sampleRate() &&
         frame.samplesPerFrame() == first.samplesPerFrame();
}

// Whether the frame at `last` lies a whole number of frames of `first`'s
// size after `first`, give or take the padding an encoder spreads over the
// frames to keep their bitrate (a slot, four bytes in layer I, one in the
// others, now and then).
bool gapless(const TagLib::MPEG::Header& head, long first, long last) {
  if (head.bitrate() <= 0) return false;  // a free-format stream
  const double frame_bytes = head.samplesPerFrame() / 8.0 * head.bitrate() * 1000.0 /
                             static_cast<double>(head.sampleRate());
  const double span = static_cast<double>(last - first);
  const double off = std::abs(span - std::round(span / frame_bytes) * frame_bytes);
  const double slot = head.layer() == 1 ? 4.0 : 1.0;
  return off <= 2 * slot;
}

}  // namespace

bool mpeg_frames_length(TagLib::MPEG::File& file, std::int64_t first_frame_near,
                        const song_stream& stream, std::int64_t& ms) {
  const long first = file.nextFrameOffset(static_cast<long>(first_frame_near));
  if (first < 0) return false;
  const long last = file.lastFrameOffset();
  if (last < first) return false;
  const TagLib::MPEG::Header head(&file, first, false);
  if (!head.isValid() || head.sampleRate() <= 0 || head.samplesPerFrame() <= 0) return false;
  if (gapless(head, first, last)) return false;

  std::int64_t samples = 0;
  long at = first;
  while (at >= 0 && at <= last) {
    const TagLib::MPEG::Header frame(&file, at, false);
    if (frame.isValid() && frame.frameLength() > 0 && same_stream(frame, head)) {
      samples += frame.samplesPerFrame();
      at += frame.frameLength();
    } else {
      // Whatever is no frame (zeros, a cut) is passed over to the next
      // frame TagLib recognises.
      at = file.nextFrameOffset(at + 1);
    }
  }
  // A walk cut short by the stream's bound knows only part of the frames.
  if (stream.cut()) return false;
  ms = samples * 1000 / head.sampleRate();
  return true;
}

}  // namespace core2
