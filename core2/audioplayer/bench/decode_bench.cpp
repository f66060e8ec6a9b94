// Decoding throughput of the FFmpeg source filter.
//
// A 60-second stereo MP3 and FLAC (made at start with the ffmpeg program)
// are decoded to the end through FFMPEGSourceFilter in the read-ahead's
// request size (a quarter of a second). Baseline in the same process: a
// plain FFmpeg loop over the same file (read, send, receive, drain) that
// neither converts nor copies the samples. Goal: the filter takes at most
// 1.1 times the plain loop's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audioplayer/ffmpeg_source_filter.h"
#include "audioplayer/tests/reference_decode.h"
#include "utils/testing/temp_dir.h"

namespace {

constexpr std::size_t kRequestBytes = 44100 * 2 * 2 / 4;

const core2::testing::temp_dir& folder() {
  static core2::testing::temp_dir dir;
  return dir;
}

// Makes the 60-second file once; empty when the ffmpeg program failed.
std::string song(const std::string& extension) {
  const std::string path = folder().file("song." + extension);
  static std::vector<std::string> made;
  for (const std::string& m : made) {
    if (m == path) return path;
  }
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
      "\"sine=frequency=440:sample_rate=44100:duration=60\" -f lavfi -i "
      "\"anoisesrc=color=pink:sample_rate=44100:duration=60:amplitude=0.2\" "
      "-filter_complex \"[0:a][1:a]amerge=inputs=2[a]\" -map \"[a]\" " +
      std::string(extension == "mp3" ? "-c:a libmp3lame -b:a 192k " : "-c:a flac ") + "\"" + path +
      "\"";
  if (std::system(command.c_str()) != 0) return "";
  made.push_back(path);
  return path;
}

void BM_SourceFilter(benchmark::State& state, const char* extension) {
  const std::string path = song(extension);
  if (path.empty()) {
    state.SkipWithError("the ffmpeg program could not make the file");
    return;
  }
  std::vector<std::uint8_t> buffer(kRequestBytes);
  core2::FFMPEGSourceFilter source;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (!source.open(std::string(core2::kFileutfScheme) + path)) {
      state.SkipWithError("cannot open");
      return;
    }
    while (std::size_t n = source.process(buffer.data(), buffer.size())) bytes += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(bytes);
}

void BM_PlainFFmpegLoop(benchmark::State& state, const char* extension) {
  const std::string path = song(extension);
  if (path.empty()) {
    state.SkipWithError("the ffmpeg program could not make the file");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const core2::testing::reference_result r = core2::testing::reference_decode(path);
    benchmark::DoNotOptimize(r.checksum);
    bytes += r.frames * 2 * r.channels;
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(BM_PlainFFmpegLoop, mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFilter, mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFFmpegLoop, flac, "flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFilter, flac, "flac")->Unit(benchmark::kMillisecond);

}  // namespace
