// Speed goal of tag reading.
//
//   BM_TagReading  taglib_holder::fill over a generated corpus of 200 tagged
//       files (MP3 with ID3v2 frames and a cover shared by the songs of an
//       album, M4A, FLAC, Ogg Vorbis; copies of the test seeds), per file.
//       mp4_covers:1 gives the M4A files covers too; as the tag reader names
//       MP4 covers at random, every read of such a file writes a new cover
//       file (as the first import of a library does once per file). The
//       baseline runs in the same iteration over the same files: a raw
//       TagLib loop that opens each file with its audio properties and reads
//       the generic tag and the length. Goal: counter `ratio` (fill time /
//       raw loop time) at most 1.3. The extra work is the content hash
//       (one more small read per file), the ID3v2 frame and MP4 item
//       lookups and the check that an album's cover file is present.
//
//   BM_TagReadingWithoutXingHeader  the same over 200 MP3 files of one
//       bitrate and no Xing header (a minute each), whose length TagLib
//       estimates from their bytes. gap:0 files without a gap: the reader
//       checks that the last frame lies a whole number of frames after the
//       first, and keeps TagLib's length; gap:1 files with 64 KiB of zeros
//       after their second frame: the reader walks their frames for the
//       length they play. Counter `ratio` as above.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <taglib/fileref.h>

#include "importer/taglib_holder.h"
#include "importer/tests/broken_audio.h"
#include "importer/tests/tag_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kFiles = 200;

struct corpus {
  core2::testing::temp_dir dir;
  std::vector<std::string> paths;

  // MP3 files of one bitrate without a Xing header, a minute long, with
  // 64 KiB of zeros after their second frame when `gap`.
  struct xingless_mp3 {
    bool gap;
  };
  explicit corpus(xingless_mp3 kind) {
    boost::filesystem::create_directories(dir.path() / "artworks");
    core2::testing::set_reader_settings((dir.path() / "artworks").string());
    const std::string stream = core2::testing::mpeg_stream_of_one_bitrate(1667);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = dir.file("song" + std::to_string(i) + ".mp3");
      core2::testing::write_file(
          path, kind.gap ? core2::testing::with_zeros(stream, {{2 * 144, 65536}}) : stream);
      core2::testing::generic_tags tags;
      tags.title = "Title " + std::to_string(i);
      tags.artist = "Artist " + std::to_string(i % 17);
      core2::testing::write_generic_tags(path, tags);
      paths.push_back(path);
    }
  }

  explicit corpus(bool mp4_covers) {
    boost::filesystem::create_directories(dir.path() / "artworks");
    core2::testing::set_reader_settings((dir.path() / "artworks").string());
    const char* kinds[] = {"mp3", "m4a", "flac", "ogg"};
    for (int i = 0; i < kFiles; ++i) {
      const std::string ext = kinds[i % 4];
      const std::string path =
          core2::testing::copy_seed(ext, dir, "song" + std::to_string(i) + "." + ext);
      core2::testing::generic_tags tags;
      tags.title = "Title " + std::to_string(i);
      tags.artist = "Artist " + std::to_string(i % 17);
      tags.album = "Album " + std::to_string(i % 23);
      tags.genre = "Genre";
      tags.year = 2000 + i % 20;
      tags.track = 1 + i % 12;
      core2::testing::write_generic_tags(path, tags);
      const std::string cover(20000, static_cast<char>(i % 23));
      if (ext == "mp3") {
        core2::testing::id3v2_writer(path)
            .text("TPE2", "Band " + std::to_string(i % 23))
            .text("TPOS", "1/2")
            .text("TRCK", std::to_string(1 + i % 12) + "/12")
            .picture("image/jpeg", cover)
            .save();
      } else if (ext == "m4a" && mp4_covers) {
        core2::testing::write_cover(path, ext, "image/jpeg", cover);
      }
      paths.push_back(path);
    }
  }
};

void read_raw(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull()) return;
  if (TagLib::Tag* tag = ref.tag()) {
    benchmark::DoNotOptimize(tag->title().to8Bit(true));
    benchmark::DoNotOptimize(tag->artist().to8Bit(true));
    benchmark::DoNotOptimize(tag->album().to8Bit(true));
    benchmark::DoNotOptimize(tag->genre().to8Bit(true));
    benchmark::DoNotOptimize(tag->year() + tag->track());
  }
  if (TagLib::AudioProperties* properties = ref.audioProperties())
    benchmark::DoNotOptimize(properties->lengthInSeconds());
}

void read_fill(const std::string& path) {
  core2::song s;
  s.song_filename = path;
  core2::artist ar;
  core2::album al;
  core2::artwork aw;
  std::string genre;
  benchmark::DoNotOptimize(core2::taglib_holder::instance().fill(s, ar, al, aw, genre));
}

// Reads `files` in each iteration, the raw TagLib loop first, and sets the
// counters.
void measure(benchmark::State& state, const corpus& files) {
  // The first pass writes the covers; the import of a real library also
  // finds most of them present.
  for (const std::string& path : files.paths) read_fill(path);
  double raw_seconds = 0;
  double fill_seconds = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    for (const std::string& path : files.paths) read_raw(path);
    auto middle = clock_type::now();
    for (const std::string& path : files.paths) read_fill(path);
    auto end = clock_type::now();
    raw_seconds += std::chrono::duration<double>(middle - start).count();
    fill_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  const double files_read = static_cast<double>(state.iterations()) * kFiles;
  state.counters["raw_us_per_file"] = raw_seconds * 1e6 / files_read;
  state.counters["fill_us_per_file"] = fill_seconds * 1e6 / files_read;
  state.counters["ratio"] = fill_seconds / raw_seconds;
  state.SetItemsProcessed(static_cast<std::int64_t>(files_read));
}

void BM_TagReading(benchmark::State& state) {
  corpus files(state.range(0) != 0);
  measure(state, files);
}

void BM_TagReadingWithoutXingHeader(benchmark::State& state) {
  corpus files(corpus::xingless_mp3{state.range(0) != 0});
  measure(state, files);
}
BENCHMARK(BM_TagReadingWithoutXingHeader)
    ->ArgName("gap")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TagReading)
    ->ArgName("mp4_covers")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
