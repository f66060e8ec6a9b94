#include "importer/format_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "importer/tests/tag_fixture.h"

namespace core2 {
namespace {

TEST(FormatProbeTest, ComparesProbedNamesWithTheExtension) {
  testing::temp_dir dir;
  testing::set_reader_settings(dir.path().string());
  std::ofstream(dir.file("text.mp3")) << "this is not audio at all, just some text\n";
  // Lists that name a real audio file: probing must not follow them.
  const std::string victim = testing::copy_seed("wav", dir, "victim.wav");
  std::ofstream(dir.file("hls.mp3")) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:2,\n"
                                     << victim << "\n#EXT-X-ENDLIST\n";
  std::ofstream(dir.file("concat.mp3")) << "ffconcat version 1.0\nfile '" << victim << "'\n";
  struct row {
    const char* seed;  // null: the text file
    const char* name;
    bool matches;
    const char* format;
  };
  const row rows[] = {
      {"wav", "a.wav", true, "wav"},
      {"m4a", "a.m4a", true, "m4a"},
      {"mp3", "a.MP3", true, "mp3"},
      {"ogg", "a.mp3", false, "ogg"},  // Vorbis under a lying name
      {"m4b", "a.m4b", false, "mp4"},  // FFmpeg has no "m4b": the first name TagLib knows
      {"flac", "a.f", false, "flac"},  // a one-letter extension counts as none
      {"flac", "noext", false, "flac"},
      {nullptr, "text.mp3", false, ""},
      {nullptr, "missing.mp3", false, ""},
      {nullptr, "hls.mp3", false, ""},
      {nullptr, "concat.mp3", false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = r.seed ? testing::copy_seed(r.seed, dir, r.name) : dir.file(r.name);
    std::string format = "stale";
    EXPECT_EQ(format_matches_extension(path, format), r.matches);
    EXPECT_EQ(format, r.format);
  }
}

}  // namespace
}  // namespace core2
