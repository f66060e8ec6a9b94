// The import benchmark's corpus: N tagged audio files (copies of the test
// seeds) laid out as Artist/Album/NN Title.ext, in the 19 supported
// formats with a realistic mix (MP3 most, then AAC and FLAC, a few of the
// rest), 8 to 14 songs an album, 4 albums an artist; every second album
// has an embedded cover of its own (30 KB). An album keeps one format.
//
// The first import's benchmark (import_bench) reads a mixed corpus
// instead (make_mixed_corpus): 11 formats by album weighted as libraries
// are (kMixedFormats: MP3 60%, FLAC 15%, AAC 12%, Vorbis 4%, WMA 2%, the
// rest WavPack, Speex, TTA, AIFF, WAV and Musepack), and a real JPEG cover
// embedded in every second MP3 and AAC album (bench/data/cover.jpg, 24 KB,
// 500x500, made with "ffmpeg -f lavfi -i testsrc2=size=500x500:rate=1
// -frames:v 1 -q:v 3 -fflags +bitexact -flags +bitexact cover.jpg"; each
// album's copy carries a comment naming the album, so every album has a
// picture of its own).
//
// A complete corpus leaves a marker file, so the generator reuses it on the
// next run; it is made under the build folder, never in the sources.
#ifndef HARMOVANTA_CORE2_IMPORTER_BENCH_IMPORT_CORPUS_H_
#define HARMOVANTA_CORE2_IMPORTER_BENCH_IMPORT_CORPUS_H_

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <boost/filesystem/operations.hpp>

#include "importer/tests/tag_fixture.h"

namespace core2 {
namespace bench {

// Formats by weight out of 100.
struct format_weight {
  const char* ext;
  int weight;
};
inline const format_weight kFormatMix[] = {
    {"mp3", 45}, {"m4a", 14}, {"flac", 12}, {"ogg", 5}, {"wma", 4}, {"mp4", 2}, {"m4b", 1},
    {"m4p", 1},  {"aiff", 2}, {"aif", 1},   {"wav", 2}, {"ape", 2}, {"wv", 2},  {"mpc", 1},
    {"oga", 1},  {"spx", 1},  {"tta", 1},   {"asf", 1}, {"3g2", 2},
};

inline const format_weight kMixedFormats[] = {
    {"mp3", 60}, {"flac", 15}, {"m4a", 12}, {"ogg", 4}, {"wma", 2}, {"wv", 2},
    {"spx", 1},  {"tta", 1},   {"aiff", 1}, {"wav", 1}, {"mpc", 1},
};

// The format of an album in a mix whose weights add up to 100.
template <std::size_t N>
const char* format_of_album(int album, const format_weight (&mix)[N]) {
  int slot = (album * 37) % 100;  // spreads the formats over the albums
  for (const format_weight& f : mix) {
    if (slot < f.weight) return f.ext;
    slot -= f.weight;
  }
  return "mp3";
}

inline const char* format_of_album(int album) { return format_of_album(album, kFormatMix); }

// The embedded cover of an album of format `ext`: its bytes, or empty for
// none.
using album_cover = std::function<std::string(int album, const std::string& ext)>;

// Makes (or finds complete) a corpus of `count` files in `folder`, each
// album in the format `format(album)` with the cover `cover` gives; the
// paths of its files, in generation order.
inline std::vector<std::string> make_corpus(const boost::filesystem::path& folder, int count,
                                            const std::function<const char*(int)>& format,
                                            const album_cover& cover_of) {
  namespace fs = boost::filesystem;
  const fs::path marker = folder / ".complete";
  const bool complete = fs::exists(marker);
  if (!complete) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::printf("making a corpus of %d files in %s\n", count, folder.c_str());
  }
  std::vector<std::string> paths;
  int album = 0;
  while (static_cast<int>(paths.size()) < count) {
    const std::string ext = format(album);
    const int artist = album / 4;
    const int tracks = 8 + (album * 5) % 7;
    const std::string artist_name = "Artist " + std::to_string(artist);
    const std::string album_name = "Album " + std::to_string(album);
    const fs::path where = folder / artist_name / album_name;
    const std::string cover = complete ? std::string() : cover_of(album, ext);
    if (!complete) fs::create_directories(where);
    for (int t = 1; t <= tracks && static_cast<int>(paths.size()) < count; ++t) {
      char name[64];
      std::snprintf(name, sizeof name, "%02d Song %d.%s", t, t, ext.c_str());
      const std::string path = (where / name).string();
      paths.push_back(path);
      if (complete) continue;
      fs::copy_file(testing::seed_path(ext), path, fs::copy_option::overwrite_if_exists);
      testing::generic_tags tags;
      tags.title = "Song " + std::to_string(t) + " of " + album_name;
      tags.artist = artist_name;
      tags.album = album_name;
      tags.genre = (album % 3 == 0) ? "Rock" : (album % 3 == 1) ? "Jazz; Blues" : "Pop";
      tags.year = 1970 + album % 50;
      tags.track = static_cast<unsigned>(t);
      testing::write_generic_tags(path, tags);
      if (!cover.empty()) testing::write_cover(path, ext, "image/jpeg", cover);
    }
    ++album;
  }
  if (!complete) std::fclose(std::fopen(marker.c_str(), "w"));
  return paths;
}

// The corpus of the rescan, tool and program benchmarks: the 19 formats
// of kFormatMix, every second album with a 30 KB cover of stand-in bytes.
inline std::vector<std::string> make_import_corpus(const boost::filesystem::path& folder,
                                                   int count) {
  return make_corpus(
      folder, count, [](int album) { return format_of_album(album); },
      [](int album, const std::string&) {
        std::string cover;
        if (album % 2 == 0) {
          cover.assign(30000, static_cast<char>(album));
          cover.replace(0, 4, "\xff\xd8\xff\xe0");
        }
        return cover;
      });
}

// The JPEG `jpeg` with a comment segment naming `album` right after its
// start marker: still a valid JPEG, and another picture for every album.
inline std::string album_jpeg(const std::string& jpeg, int album) {
  if (jpeg.size() < 2) return std::string();
  const std::string text = "album " + std::to_string(album);
  const std::size_t length = text.size() + 2;  // the length field counts itself
  std::string comment = "\xff\xfe";
  comment += static_cast<char>(length >> 8);
  comment += static_cast<char>(length & 0xff);
  comment += text;
  return jpeg.substr(0, 2) + comment + jpeg.substr(2);
}

// The first import's corpus (see above); `jpeg_path` is the cover picture.
// Empty when the picture cannot be read.
inline std::vector<std::string> make_mixed_corpus(const boost::filesystem::path& folder, int count,
                                                  const std::string& jpeg_path) {
  const std::string jpeg = testing::file_contents(jpeg_path);
  if (jpeg.empty()) {
    std::fprintf(stderr, "cannot read the cover picture %s\n", jpeg_path.c_str());
    return {};
  }
  return make_corpus(
      folder, count, [](int album) { return format_of_album(album, kMixedFormats); },
      [&jpeg](int album, const std::string& ext) {
        const bool carries = (ext == "mp3" || ext == "m4a") && album % 2 == 0;
        return carries ? album_jpeg(jpeg, album) : std::string();
      });
}

// The benchmarks' one argument, the number of files (`default_count`
// when not given); false after the usage line when it is out of range.
inline bool corpus_size_argument(int argc, char** argv, int& count, int default_count = 10000) {
  count = argc > 1 ? std::atoi(argv[1]) : default_count;
  if (count > 0 && count <= 1000000) return true;
  std::fprintf(stderr, "usage: %s [number of files, 1 to 1000000]\n", argv[0]);
  return false;
}

// The baseline of a rescan: the folders under `root` walked and every
// regular file stat'ed once; the seconds it took, and the files in
// `files`.
inline double stat_only_walk(const boost::filesystem::path& root, int& files) {
  namespace fs = boost::filesystem;
  const auto start = std::chrono::steady_clock::now();
  files = 0;
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::regular_file) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) == 0 && st.st_size > 0) ++files;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline of a first import: every file opened by TagLib with its
// audio properties, the generic tag and the length read, one after the
// other on this thread; the seconds it took.
inline double raw_taglib_loop(const std::vector<std::string>& paths) {
  const auto start = std::chrono::steady_clock::now();
  unsigned sink = 0;
  for (const std::string& path : paths) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull()) continue;
    if (TagLib::Tag* tag = ref.tag())
      sink += tag->title().size() + tag->artist().size() + tag->album().size() +
              tag->genre().size() + tag->year() + tag->track();
    if (TagLib::AudioProperties* p = ref.audioProperties()) sink += p->lengthInSeconds();
  }
  if (sink == 1) std::printf(" ");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads every file once, so that neither the raw loop nor an import pays
// for the disk.
inline void read_every_file(const std::vector<std::string>& paths) {
  std::vector<char> buffer(1 << 16);
  for (const std::string& path : paths) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
    }
    std::fclose(f);
  }
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_BENCH_IMPORT_CORPUS_H_
