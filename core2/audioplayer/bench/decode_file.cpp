// decode_file <file> <out.raw>: decodes a song through FFMPEGSourceFilter,
// as the player does, into raw interleaved signed 16-bit PCM, and prints the
// rate, the channel count, the duration and the share of undecodable
// packets. A path without "://" is read through "fileutf://".
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "audioplayer/ffmpeg_source_filter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file> <out.raw>\n", argv[0]);
    return 2;
  }
  std::string url = argv[1];
  if (url.find("://") == std::string::npos) url = core2::kFileutfScheme + url;
  core2::FFMPEGSourceFilter source;
  if (!source.open(url)) {
    std::fprintf(stderr, "decode_file: cannot decode %s\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "decode_file: cannot write %s\n", argv[2]);
    return 1;
  }
  const core2::pin_format format = source.output_pin(0)->format();
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t bytes = 0;
  bool written = true;
  while (std::size_t n = source.process(buffer.data(), buffer.size())) {
    written = written && std::fwrite(buffer.data(), 1, n, out) == n;
    bytes += n;
  }
  written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "decode_file: writing %s failed\n", argv[2]);
    return 1;
  }
  const double seconds =
      static_cast<double>(bytes) / (2.0 * format.channels * static_cast<double>(format.rate));
  std::printf("rate: %d Hz\nchannels: %d\nduration: %" PRId64 " ms\ndecoded: %.3f s (%" PRIu64
              " bytes)\nerror ratio: %.4f\n",
              format.rate, format.channels, source.duration(), seconds, bytes,
              source.error_ratio());
  return 0;
}
