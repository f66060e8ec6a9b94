// Samples through the ffmpeg program (Debian's, with libmp3lame and the
// atempo and lowpass filters), for the benchmarks of fingerprints and
// identification: an MP3 encoding and decoding, or a filter. Each call
// writes its files under a path prefix of the caller's (a folder of its
// own, or one file name prefix per thread). For tests and benchmarks only.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_TESTING_FFMPEG_PROGRAM_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_TESTING_FFMPEG_PROGRAM_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fingerprinter/testing/generated_songs.h"

namespace core2 {
namespace testing {
namespace generated {

inline bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

inline pcm_t read_raw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pcm_t out(bytes.size() / 2);
  std::copy(bytes.data(), bytes.data() + out.size() * 2, reinterpret_cast<char*>(out.data()));
  return out;
}

// Runs `pcm` (kRate stereo) through the ffmpeg program: `options` are the
// output options of a first pass into `middle`; a second pass decodes that
// back to raw PCM. Files are named `prefix` + their name. Ends the program
// when ffmpeg fails.
inline pcm_t through_ffmpeg(const std::string& prefix, const pcm_t& pcm, const std::string& options,
                            const std::string& middle) {
  const std::string in = prefix + "in.raw", mid = prefix + middle, out = prefix + "out.raw";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()),
             static_cast<std::streamsize>(pcm.size() * 2));
  const std::string raw = " -f s16le -ar 44100 -ac 2 ";
  std::string command =
      "ffmpeg -nostdin -v error -y" + raw + "-i " + in + " " + options + " " + mid;
  if (middle != "out.raw") command += " && ffmpeg -nostdin -v error -y -i " + mid + raw + out;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    std::exit(1);
  }
  return read_raw(out);
}

// `pcm` encoded as MP3 at `kbps` kbit/s (LAME, constant bit rate) and decoded.
inline pcm_t mp3(const std::string& prefix, const pcm_t& pcm, int kbps) {
  return through_ffmpeg(prefix, pcm, "-c:a libmp3lame -b:a " + std::to_string(kbps) + "k",
                        "mid.mp3");
}

// `pcm` through an ffmpeg audio filter ("atempo=1.02", "lowpass=f=3000").
inline pcm_t filtered(const std::string& prefix, const pcm_t& pcm, const std::string& filter) {
  return through_ffmpeg(prefix, pcm, "-af " + filter + " -f s16le", "out.raw");
}

}  // namespace generated
}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_TESTING_FFMPEG_PROGRAM_H_
