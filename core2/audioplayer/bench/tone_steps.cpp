// tone_steps: the tone-step songs of the audio tests
// (audioplayer/testing/tone_steps.h), for runs of the real program.
//
//   tone_steps make <folder>
//       writes the 3-minute song of every format into <folder>, each
//       titled with the format's name ("Mp3Cbr.mp3", "Flac.flac", ...);
//   tone_steps read <file.raw> <rate> <channels> [from s] [to s]
//       reads raw 16-bit PCM (what a capturing device played) and prints,
//       for each half second from `from` to `to`, the step its tone sounds
//       ("-" where it sounds none) and where in a tone-step song that step
//       begins.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audioplayer/testing/tone_steps.h"

namespace {

int make(const std::string& folder) {
  for (const core2::testing::tone_step_format& format : core2::testing::tone_step_formats()) {
    const std::string path = folder + "/" + format.name + format.extension;
    if (!core2::testing::write_tone_step_song(path, format, core2::testing::kToneStepSongSeconds,
                                              format.name)) {
      std::fprintf(stderr, "tone_steps: cannot make %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

int read(const std::string& path, int rate, int channels, double from, double to) {
  std::ifstream in(path, std::ios::binary);
  if (!in || rate <= 0 || channels <= 0) {
    std::fprintf(stderr, "tone_steps: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::copy(bytes.data(), bytes.data() + samples.size() * 2,
            reinterpret_cast<char*>(samples.data()));
  const double length = static_cast<double>(samples.size()) / channels / rate;
  if (to < 0 || to > length) to = length;
  for (double at = from; at + 0.1 <= to; at += 0.5) {
    const int step =
        core2::testing::tone_step_at(samples, rate, channels, static_cast<std::size_t>(at * rate));
    if (step < 0) {
      std::printf("%7.1f s  -\n", at);
    } else {
      std::printf("%7.1f s  step %2d  (%d:%02d)\n", at, step, step * 2 / 60, step * 2 % 60);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 3) return make(argv[2]);
  if (command == "read" && argc >= 5 && argc <= 7) {
    return read(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                argc > 5 ? std::atof(argv[5]) : 0.0, argc > 6 ? std::atof(argv[6]) : -1.0);
  }
  std::fprintf(stderr,
               "usage: tone_steps make <folder>\n"
               "       tone_steps read <file.raw> <rate> <channels> [from s] [to s]\n");
  return 2;
}
