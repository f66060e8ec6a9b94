// PCM16SourceFilter: a graph source over a file of raw interleaved 16-bit
// PCM (the microphone recordings that song identification fingerprints),
// at a rate and channel count given when it is opened, optionally
// byte-swapped.
//
// Threads: used by one thread at a time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_PCM16_SOURCE_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_PCM16_SOURCE_FILTER_H_

#include <cstdint>
#include <string>

#include "audioplayer/base_filter.h"

namespace core2 {

class PCM16SourceFilter : public BaseFilter {
 public:
  PCM16SourceFilter() = default;
  ~PCM16SourceFilter() override { close(); }

  // Opens the file (a UTF-8 path) and creates the output pin (rate,
  // channels, 16). Fails when a file is already open, the file cannot be
  // opened or measured, or the rate or channel count is not positive.
  bool open(const std::string& path, int rate, int channels, bool swap);
  // Reads up to `bytes` bytes; with swapping, whole samples only.
  std::size_t process(void* buffer, std::size_t bytes) override;
  // Moves to ms x 2 x rate x channels / 1000 bytes, rounded up to a whole
  // frame.
  bool seek(std::int64_t ms) override;
  // size x 1000 / (rate x 2 x channels) milliseconds.
  std::int64_t duration() override;
  void close() override;
  int type_id() const override { return kFilterSource; }

  std::uint64_t frames_delivered() const { return _frames; }

 private:
  int _fd = -1;
  std::int64_t _size = 0;
  int _rate = 0;
  int _channels = 0;
  bool _swap = false;
  std::uint64_t _frames = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_PCM16_SOURCE_FILTER_H_
