// A process that meets a broken FFmpeg installation: this program's cases
// run with LD_LIBRARY_PATH naming a folder whose libavformat has the right
// name but is broken. The source is built twice: HV_BROKEN_FFMPEG_SUITE
// BrokenFfmpeg finds one with none of FFmpeg's calls
// (audioplayer/testing/broken_avformat.c), TruncatedFfmpeg the installed
// one cut to half its size; HV_BROKEN_FFMPEG_ERROR is a part of the load
// error each gives.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "audio_renderer/ffmpeg_renderer.h"
#include "audio_renderer/graph_builder.h"
#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/ffmpeg_library.h"
#include "audioplayer/ffmpeg_preload.h"
#include "audioplayer/ffmpeg_source_filter.h"
#include "audioplayer/probe_media_file.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

// Nothing decodes and nothing stops the process: the load fails once and
// says why, the preload reports it, a source, a probe, a fingerprint graph
// and the renderer fail as on a file they cannot read, and the renderer
// says that the failure is not the song's (so that a player stops on it
// rather than pass every song as unplayable). The first use of FFmpeg had
// ended the process (the window 1.5 s after its start, by the preload;
// with the cut copy by SIGBUS in the load itself).
TEST(HV_BROKEN_FFMPEG_SUITE, NothingDecodesAndTheProcessGoesOn) {
  testing::alsa_test_device device;
  device.use_file();
  core2::testing::temp_dir dir;
  const std::string song = dir.file("a.wav");
  testing::write_pcm_wav(song, 44100, 2, testing::numbered_stereo(4410));

  std::atomic<int> told{-1};
  {
    ffmpeg_preload preload([&](bool available) { told = available ? 1 : 0; });
  }
  EXPECT_EQ(0, told.load()) << "the preload tells that FFmpeg is not available";
  ASSERT_FALSE(ffmpeg_available()) << "the broken libavformat was not found (LD_LIBRARY_PATH)";
  EXPECT_TRUE(ffmpeg_load_failed());
  EXPECT_NE(std::string::npos, ffmpeg_load_error().find(HV_BROKEN_FFMPEG_ERROR))
      << ffmpeg_load_error();
  EXPECT_EQ(1, ffmpeg_loads());

  FFMPEGSourceFilter source;
  EXPECT_FALSE(source.open(song));
  EXPECT_EQ(0u, source.output_pin_count());
  EXPECT_FALSE(source.seek(0));
  media_probe_result probe;
  EXPECT_FALSE(probe_media_file(probe, song, true));
  EXPECT_EQ(nullptr, build_fingerprint_graph_for_file(song, nullptr));

  ffmpeg_renderer renderer;
  EXPECT_FALSE(renderer.open(song, false));
  EXPECT_TRUE(renderer.output_failed()) << "the failure is not the song's";
  renderer.play();
  renderer.seek(1000);
  renderer.stop();
  EXPECT_EQ(1, ffmpeg_loads());
}

}  // namespace
}  // namespace core2
