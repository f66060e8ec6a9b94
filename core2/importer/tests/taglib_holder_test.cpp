#include "importer/taglib_holder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audioplayer/testing/unfinished_download.h"
#include "importer/song_file.h"
#include "importer/tests/broken_audio.h"
#include "importer/tests/tag_fixture.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/testing/read_bytes.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// What fill made of one file.
struct read_result {
  bool ok = false;
  song s;
  artist ar;
  album al;
  artwork aw;
  std::string genre;
};

class TaglibHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    artworks_ = dir_.path() / "artworks";
    fs::create_directories(artworks_);
    testing::set_reader_settings(artworks_.string());
  }

  read_result read(const std::string& path) {
    read_result r;
    r.s.song_filename = path;
    r.ok = taglib_holder::instance().fill(r.s, r.ar, r.al, r.aw, r.genre);
    return r;
  }

  std::string seed(const std::string& ext, const std::string& name) {
    return testing::copy_seed(ext, dir_, name);
  }

  std::vector<std::string> artwork_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(artworks_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testing::temp_dir dir_;
  fs::path artworks_;
};

// Every supported extension: the tags written by TagLib's generic interface
// and the length come back.
TEST_F(TaglibHolderTest, ReadsTagsAndLengthOfEverySupportedExtension) {
  for (const char* ext : testing::kSeedExtensions) {
    SCOPED_TRACE(ext);
    const std::string path = seed(ext, std::string("song.") + ext);
    testing::generic_tags tags;
    tags.title = std::string("  Title ") + ext + " ";
    tags.artist = "Artist \xC3\x84";
    tags.album = "Album";
    tags.genre = "Jazz";
    tags.year = 1999;
    tags.track = 7;
    testing::write_generic_tags(path, tags);

    const read_result r = read(path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.s.song_title, std::string("Title ") + ext);
    EXPECT_EQ(r.ar.artist_name, "Artist \xC3\x84");
    EXPECT_EQ(r.al.album_name, "Album");
    EXPECT_EQ(r.genre, "Jazz");
    EXPECT_EQ(r.s.song_year, 1999);
    EXPECT_EQ(r.al.album_year, 1999);
    EXPECT_EQ(r.s.song_track, 7);
    EXPECT_EQ(r.s.song_duration, 2000);
    EXPECT_NE(r.s.song_content_hash, 0);
    EXPECT_TRUE(r.aw.artwork_filename.empty());
  }
}

TEST_F(TaglibHolderTest, MpegFramesGiveDiscTrackCountAlbumArtistAndOneSharedCover) {
  const std::string picture = "\xFF\xD8\xFF\xE0 not really a jpeg";
  std::vector<read_result> results;
  for (const char* name : {"a.mp3", "b.mp3"}) {
    const std::string path = seed("mp3", name);
    testing::generic_tags tags;
    tags.title = name;
    tags.album = "Hits";
    tags.track = 5;
    testing::write_generic_tags(path, tags);
    testing::id3v2_writer(path)
        .text("TPE2", "Various Artists")
        .text("TPOS", "2/3")
        .text("TCOP", "(c) Us")
        .text("TCOM", "Composer")
        .picture("image/JPEG", picture)
        .save();
    results.push_back(read(path));
    if (results.size() == 1) {
      // The second song must find the file and leave it alone.
      std::ofstream(results[0].aw.artwork_filename, std::ios::binary | std::ios::trunc) << "kept";
    }
  }
  // TRCK was written by the generic track setter as "5"; give it a count.
  {
    const std::string path = seed("mp3", "c.mp3");
    testing::id3v2_writer(path).text("TRCK", "5/12").save();
    const read_result r = read(path);
    EXPECT_EQ(r.al.album_track_count, 12);
    EXPECT_EQ(r.s.song_track, 5);
  }

  const std::string key = std::string("Hits") + "Various Artists";
  const std::string expected =
      (artworks_ / (std::to_string(murmur_hash2(key.data(), key.size(), 0)) + ".jpg")).string();
  for (const read_result& r : results) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.s.song_disc_number, 2);
    EXPECT_EQ(r.al.album_disc_count, 3);
    EXPECT_EQ(r.al.album_artist_name, "Various Artists");
    EXPECT_EQ(r.s.song_copyright, "(c) Us");
    EXPECT_EQ(r.s.composer, "Composer");
    EXPECT_EQ(r.aw.artwork_filename, expected);
  }
  EXPECT_EQ(artwork_files().size(), 1u);
  EXPECT_EQ(testing::file_contents(expected), "kept");
}

TEST_F(TaglibHolderTest, DiscAndTrackTextsAreParsedPieceByPiece) {
  struct row {
    const char* id;
    const char* text;
    int disc, disc_count, track_count;
  };
  const row rows[] = {
      {"TPOS", "2/3", 2, 3, 0},
      {"TPOS", "2", 2, 1, 0},
      {"TPOS", "a/3", -1, 3, 0},
      {"TPOS", "1/2/3", -1, 1, 0},
      {"TPOS", "99999999999/x", -1, 1, 0},
      {"TPOS", " 2/+3", -1, 3, 0},
      {"TRCK", "5/12", -1, 1, 12},
      {"TRCK", "5", -1, 1, 0},
      {"TRCK", "/12", -1, 1, 12},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.text);
    const std::string path = seed("mp3", "n.mp3");
    testing::id3v2_writer(path).text(r.id, r.text).save();
    const read_result got = read(path);
    EXPECT_EQ(got.s.song_disc_number, r.disc);
    EXPECT_EQ(got.al.album_disc_count, r.disc_count);
    EXPECT_EQ(got.al.album_track_count, r.track_count);
  }
}

// User-text frames stand in for missing TPE2, TPOS and TRCK frames; their
// value is read without the "[DESCRIPTION] " that TagLib's text form puts
// in front.
TEST_F(TaglibHolderTest, UserTextFramesGiveTheirValues) {
  const std::string path = seed("mp3", "txxx.mp3");
  testing::generic_tags tags;
  tags.title = "T";
  tags.album = "Compilation";
  testing::write_generic_tags(path, tags);
  testing::id3v2_writer(path)
      .user_text("ALBUMARTIST", "Various")
      .user_text("DISCNUMBER", "1/2")
      .user_text("TOTALTRACKS", "4/9")
      .picture("image/png", "png bytes")
      .save();
  const read_result r = read(path);
  EXPECT_EQ(r.al.album_artist_name, "Various");
  EXPECT_EQ(r.s.song_disc_number, 1);
  EXPECT_EQ(r.al.album_disc_count, 2);
  EXPECT_EQ(r.al.album_track_count, 9);
  const std::string key = "CompilationVarious";
  EXPECT_EQ(fs::path(r.aw.artwork_filename).filename().string(),
            std::to_string(murmur_hash2(key.data(), key.size(), 0)) + ".png");
}

// MP4 covers have no album artist: they are named by their bytes, so the
// same picture is written once, another picture gets its own file.
TEST_F(TaglibHolderTest, Mp4ItemsAndCoversNamedByTheirBytes) {
  std::vector<std::string> names;
  for (const char* name : {"a.m4a", "b.m4a", "c.m4a"}) {
    const std::string bytes = name[0] == 'c' ? "other jpeg bytes" : "jpeg bytes";
    const std::string path = seed("m4a", name);
    testing::generic_tags tags;
    tags.title = "T";
    tags.album = "Same Album";
    testing::write_generic_tags(path, tags);
    testing::mp4_writer(path)
        .item("disk", TagLib::MP4::Item(1, 2))
        .item("trkn", TagLib::MP4::Item(3, 10))
        .item("cprt", TagLib::MP4::Item(TagLib::StringList(TagLib::String("(p) Label"))))
        .cover(TagLib::MP4::CoverArt::JPEG, bytes.c_str())
        .save();
    const read_result r = read(path);
    EXPECT_EQ(r.s.song_disc_number, 1);
    EXPECT_EQ(r.al.album_disc_count, 2);
    EXPECT_EQ(r.al.album_track_count, 10);
    EXPECT_EQ(r.s.song_copyright, "(p) Label");
    const std::string file = fs::path(r.aw.artwork_filename).filename().string();
    EXPECT_EQ(file.size(), 2u + 24u + 4u) << file;
    EXPECT_EQ(file.substr(0, 2), "e_");
    EXPECT_EQ(file.substr(26), ".jpg");
    EXPECT_EQ(testing::file_contents(r.aw.artwork_filename), bytes);
    names.push_back(file);
  }
  EXPECT_EQ(names[0], names[1]);
  EXPECT_NE(names[0], names[2]);
  EXPECT_EQ(std::distance(fs::directory_iterator(artworks_), fs::directory_iterator()), 2);
}

// Picture types from tags become file extensions only when they are safe.
TEST_F(TaglibHolderTest, PictureTypesDecideTheExtensionOrNoArtwork) {
  struct row {
    const char* mime;
    const char* extension;  // null: no artwork
  };
  const row rows[] = {
      {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},
      {"image/gif", ".gif"},
      {"image/bmp", ".bmp"},
      {"image/svg+xml", ".svg+xml"},
      {"text/plain", nullptr},
      {"", nullptr},
      {"image/../../x", nullptr},
      {"image/..", nullptr},
      {"image/a/b", nullptr},
      {"image/", nullptr},
      {"image/averyveryverylongsubtype", nullptr},
      {"image/png; x=1", nullptr},
      {"image/\xC3\xA9", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mime);
    const std::string path = seed("mp3", "p.mp3");
    testing::id3v2_writer(path).text("TPE2", "AA").picture(r.mime, "bytes").save();
    const read_result got = read(path);
    EXPECT_TRUE(got.ok);
    if (r.extension == nullptr) {
      EXPECT_EQ(got.aw.artwork_filename, "");
    } else {
      EXPECT_EQ(fs::path(got.aw.artwork_filename).extension().string(), r.extension);
      EXPECT_EQ(fs::path(got.aw.artwork_filename).parent_path(), artworks_);
    }
  }
  // Nothing was written beside the artworks folder or above it.
  std::vector<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.path().parent_path() != artworks_ && entry.path() != artworks_ &&
        entry.path().filename() != "p.mp3")
      outside.push_back(entry.path().string());
  }
  EXPECT_TRUE(outside.empty()) << outside[0];
  for (const std::string& name : artwork_files())
    EXPECT_TRUE(name.find(".tmp") == std::string::npos) << name;
}

TEST_F(TaglibHolderTest, CoverThatCannotBeWrittenSetsNoArtwork) {
  testing::set_reader_settings((dir_.path() / "missing" / "artworks").string());
  const std::string path = seed("mp3", "c.mp3");
  testing::id3v2_writer(path).text("TPE2", "AA").picture("image/png", "bytes").save();
  const read_result r = read(path);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.aw.artwork_filename, "");
  EXPECT_EQ(r.al.album_artist_name, "AA");
}

TEST_F(TaglibHolderTest, EmptyMp3IsRejectedWithItsLogLines) {
  const std::string path = dir_.file("empty.mp3");
  std::ofstream(path).close();
  enable_error_log();
  CaptureStderr();
  const read_result r = read(path);
  const std::string log = GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.s.song_title, "");
  // TagLib opens an empty MPEG file and finds no length in it.
  EXPECT_NE(log.find("ERROR: taglib_holder::fill: cannot get duration for file = " + path + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR: taglib_holder::fill: file = " + path +
                     " appears broken. trying to recover...\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR:    cannot play this file. skipping\n"), std::string::npos) << log;
}

// A zero-filled .mp3 (an interrupted copy) is judged by its head alone:
// TagLib, which would scan all of it, never sees it, nor does FFmpeg.
TEST_F(TaglibHolderTest, ZeroFilledMp3IsRejectedByItsHead) {
  const std::string path = dir_.file("zeros.mp3");
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, '\0');
  enable_error_log();
  CaptureStderr();
  const read_result r = read(path);
  const std::string log = GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.s.song_title, "");
  EXPECT_NE(
      log.find("ERROR: taglib_holder::fill: no MPEG audio at the start of file = " + path + "\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR:    cannot play this file. skipping\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot get duration"), std::string::npos) << log;
}

// The file of a pre-allocated or partial download in a song's name: an
// ID3v2 header that announces a tag, then zeros (to 2 GiB, or short of the
// tag's end). It is judged by what follows the announced tag, and
// rejected without a scan of the zeros by TagLib or FFmpeg.
TEST_F(TaglibHolderTest, AnUnfinishedDownloadIsRejectedAfterABoundedRead) {
  const struct {
    std::uint32_t tag_bytes;
    std::int64_t size;
  } cases[] = {
      {10000000u, testing::kUnfinishedDownloadBytes},
      {0x0fffffffu, testing::kUnfinishedDownloadBytes},
      {0u, testing::kUnfinishedDownloadBytes},
      {0x0fffffffu, 1 << 20},  // the tag ends past the file's end
  };
  enable_error_log();
  for (const auto& c : cases) {
    const std::string path = dir_.file("x.mp3");
    ASSERT_TRUE(testing::write_unfinished_download(path, c.tag_bytes, c.size));
    const std::int64_t before = testing::process_read_bytes();
    ASSERT_GE(before, 0);
    CaptureStderr();
    const read_result r = read(path);
    const std::string log = GetCapturedStderr();
    const std::int64_t read_bytes = testing::process_read_bytes() - before;
    EXPECT_FALSE(r.ok) << c.tag_bytes;
    EXPECT_EQ(r.s.song_title, "") << c.tag_bytes;
    EXPECT_NE(
        log.find("ERROR: taglib_holder::fill: no MPEG audio at the start of file = " + path + "\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR:    cannot play this file. skipping\n"), std::string::npos) << log;
    // Its head and the bytes after the tag: what stderr's capture reads
    // besides is small.
    EXPECT_LE(read_bytes, 2 * static_cast<std::int64_t>(kMpegHeadBytes) + (1 << 20)) << c.tag_bytes;
  }
}

// A song whose audio begins with zeros before its first frame, after its
// ID3v2 tag or at the file's start (a tagger's padding, a ripper's
// silence): the zeros, written or a hole, are passed over and the song is
// read with its tags and length, as the player plays it, up to exactly
// kMaxMpegZeroBytes of them. Beyond that bound the file is taken for a
// pre-allocated download, after a bounded read. More than the head's
// 64 KiB of zeros had been taken for one, and then exactly the bound.
TEST_F(TaglibHolderTest, ZerosBeforeTheFirstFrameArePassedOverUpToTheBound) {
  const std::string tagged_path = seed("mp3", "tagged.mp3");
  testing::generic_tags tags;
  tags.title = "Padded Title";
  tags.artist = "Padded Artist";
  testing::write_generic_tags(tagged_path, tags);
  const std::string tagged = testing::file_contents(tagged_path);
  const std::string untagged = testing::file_contents(testing::seed_path("mp3"));
  ASSERT_GT(testing::id3v2_end(tagged), 0u);
  ASSERT_EQ(testing::id3v2_end(untagged), 0u);

  const struct {
    std::int64_t zeros;
    bool hole;
    bool tagged;
    bool read;
  } cases[] = {
      {4 << 10, false, true, true},
      {kMpegHeadBytes + 1, false, true, true},
      {1 << 20, false, true, true},
      {kMaxMpegZeroBytes - 4096, false, true, true},
      {8 << 20, true, true, true},
      {kMaxMpegZeroBytes, false, true, true},
      {kMaxMpegZeroBytes, false, false, true},
      {kMaxMpegZeroBytes, true, false, true},
      {kMaxMpegZeroBytes + 1, false, true, false},
      {kMaxMpegZeroBytes + 1, false, false, false},
      {kMaxMpegZeroBytes + (1 << 20), false, true, false},
      {1 << 30, true, true, false},
  };
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zeros) + (c.hole ? " as a hole" : " written") +
                 (c.tagged ? " after a tag" : " at the start"));
    const std::string& song = c.tagged ? tagged : untagged;
    const std::size_t audio = testing::id3v2_end(song);
    const std::string path = dir_.file("padded.mp3");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(song.data(), static_cast<std::streamsize>(audio));
      if (c.hole) {
        out.seekp(static_cast<std::streamoff>(audio + c.zeros));
      } else {
        out << std::string(static_cast<std::size_t>(c.zeros), '\0');
      }
      out.write(song.data() + audio, static_cast<std::streamsize>(song.size() - audio));
      ASSERT_TRUE(out.good());
    }
    const std::int64_t before = testing::process_read_bytes();
    ASSERT_GE(before, 0);
    CaptureStderr();
    const read_result r = read(path);
    const std::string log = GetCapturedStderr();
    const std::int64_t read_bytes = testing::process_read_bytes() - before;
    EXPECT_EQ(r.ok, c.read) << log;
    if (c.read) {
      EXPECT_EQ(r.s.song_title, c.tagged ? "Padded Title" : "padded");
      EXPECT_EQ(r.ar.artist_name, c.tagged ? "Padded Artist" : "");
      EXPECT_EQ(r.s.song_duration, 2000);
    } else {
      EXPECT_NE(log.find("ERROR: taglib_holder::fill: no MPEG audio at the start of file = " +
                         path + "\n"),
                std::string::npos)
          << log;
      // The zeros up to the bound (a hole costs no read), the head, and
      // what stderr's capture reads besides.
      EXPECT_LE(read_bytes, (c.hole ? 0 : kMaxMpegZeroBytes) +
                                2 * static_cast<std::int64_t>(kMpegHeadBytes) + (1 << 20));
    }
  }
}

// The length of an MP3 without a Xing header is the length its frames
// play: TagLib's estimate (its bytes from the first frame to the last at the
// first frame's bitrate) stands for a stream of one bitrate without gaps,
// and zeros anywhere in it, before its first frame or between frames (where
// a download left a gap; TagLib made 265 s of 3 s with a megabyte of them),
// count for nothing, as the decoder passes over them.
TEST_F(TaglibHolderTest, TheLengthOfAnMp3WithoutXingHeaderIsThatOfItsFrames) {
  // 84 frames of 576 samples at 16 kHz: 3.024 s.
  const std::string stream = testing::mpeg_stream_of_one_bitrate(84);
  ASSERT_EQ(stream.size(), 84u * 144u);
  const std::string frames_path = dir_.file("frames.mp3");
  ASSERT_TRUE(testing::write_file(frames_path, stream));
  testing::generic_tags tags;
  tags.title = "Frames";
  testing::write_generic_tags(frames_path, tags);
  const std::string tagged = testing::file_contents(frames_path);
  const std::size_t audio = testing::id3v2_end(tagged);
  ASSERT_GT(audio, 0u);
  // Frames of 32 and 40 kbit/s, 2.592 s.
  const std::string mixed = testing::seed_without_info_frame();
  ASSERT_FALSE(mixed.empty());

  const struct {
    const char* what;
    std::string bytes;
    std::int64_t length;
  } cases[] = {
      {"one bitrate", tagged, 3000},
      {"a megabyte of zeros after two frames",
       testing::with_zeros(tagged, {{audio + 2 * 144, 1 << 20}}), 3000},
      {"zeros after two frames and after ten",
       testing::with_zeros(tagged, {{audio + 2 * 144, 300000}, {audio + 10 * 144, 200000}}), 3000},
      {"zeros before the first frame", testing::with_zeros(tagged, {{audio, 1 << 20}}), 3000},
      {"the most zeros before the first frame of an untagged file",
       testing::with_zeros(stream, {{0, kMaxMpegZeroBytes}}), 3000},
      {"frames of two bitrates", mixed, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("song.mp3");
    ASSERT_TRUE(testing::write_file(path, c.bytes));
    const read_result r = read(path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.s.song_duration, c.length);
  }
}

// A length that cannot be the file's is stored as none (0): an Ogg stream
// whose last page names a wrong granule position gives TagLib a negative
// length (-2,147,483 s, its arithmetic overflowing) or one of years; the
// longest length kept is what the file's bytes play at four bytes a
// second. The song is read all the same.
TEST_F(TaglibHolderTest, ALengthThatCannotBeTheFilesIsStoredAsNone) {
  const std::string path = seed("ogg", "granule.ogg");
  testing::generic_tags tags;
  tags.title = "Granule";
  testing::write_generic_tags(path, tags);
  int rate = 0;
  {
    TagLib::FileRef ref(path.c_str());
    ASSERT_NE(ref.audioProperties(), nullptr);
    rate = ref.audioProperties()->sampleRate();
  }
  ASSERT_GT(rate, 0);
  const std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(path));
  const std::int64_t longest_seconds = bytes * 1000 / kLeastBytesPerSecond / 1000;
  const struct {
    const char* what;
    std::int64_t granule;
    std::int64_t length;
  } cases[] = {
      {"as encoded", 2 * rate, 2000},
      {"as long as the bytes can play", longest_seconds * rate, longest_seconds * 1000},
      {"a second longer", (longest_seconds + 1) * rate, 0},
      {"74 hours", std::int64_t{1} << 32, 0},
      {"overflowing to a negative length", 100000000000, 0},
      {"the largest position", INT64_MAX, 0},
  };
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing::set_last_ogg_granule(path, c.granule));
    CaptureStderr();
    const read_result r = read(path);
    const std::string log = GetCapturedStderr();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.s.song_title, "Granule");
    EXPECT_EQ(r.s.song_duration, c.length) << log;
    const bool refused = log.find("taglib_holder::fill: a length of") != std::string::npos ||
                         log.find("taglib_holder::fill: cannot get duration") != std::string::npos;
    EXPECT_EQ(refused, c.length == 0) << log;
  }
}

TEST_F(TaglibHolderTest, VorbisNamedMp3IsReadAsOgg) {
  const std::string ogg = seed("ogg", "real.ogg");
  testing::generic_tags tags;
  tags.title = "Vorbis Title";
  tags.artist = "Vorbis Artist";
  tags.genre = "Rock";
  testing::write_generic_tags(ogg, tags);
  const std::string path = dir_.file("liar.mp3");
  fs::rename(ogg, path);

  enable_error_log();
  CaptureStderr();
  const read_result r = read(path);
  const std::string log = GetCapturedStderr();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.s.song_title, "Vorbis Title");
  EXPECT_EQ(r.ar.artist_name, "Vorbis Artist");
  EXPECT_EQ(r.genre, "Rock");
  EXPECT_EQ(r.s.song_duration, 2000);
  EXPECT_NE(log.find("   file has wrong extension. must be ogg\n"), std::string::npos) << log;
}

TEST_F(TaglibHolderTest, TaglessFileIsTitledAfterItsStem) {
  const std::string plain = seed("flac", "Artist - Song.v2.flac");
  EXPECT_EQ(read(plain).s.song_title, "Artist - Song.v2");

  const std::string blank = seed("flac", "blank title.flac");
  testing::generic_tags tags;
  tags.title = "   ";
  tags.artist = "Someone";
  testing::write_generic_tags(blank, tags);
  EXPECT_EQ(read(blank).s.song_title, "blank title");
}

// A Latin-1 file name is not UTF-8: the file is read through its bytes and
// only the title made of its name is repaired.
TEST_F(TaglibHolderTest, NonUtf8FileNameIsReadAndItsTitleRepaired) {
  const std::string path = seed("wav", "caf\xE9.wav");
  const read_result r = read(path);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.s.song_title, "caf\xEF\xBF\xBD");
  EXPECT_EQ(r.s.song_duration, 2000);
  EXPECT_NE(r.s.song_content_hash, 0);
}

TEST_F(TaglibHolderTest, ExistingFieldsSurviveWhatTheFileDoesNotHave) {
  const std::string path = seed("wav", "old.wav");
  read_result r;
  r.s.song_filename = path;
  r.s.song_copyright = "old copyright";
  r.s.song_disc_number = 4;
  r.ok = taglib_holder::instance().fill(r.s, r.ar, r.al, r.aw, r.genre);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.s.song_copyright, "old copyright");
  EXPECT_EQ(r.s.song_disc_number, 4);
  EXPECT_EQ(r.ar.artist_name, "");
  EXPECT_EQ(r.genre, "");
}

}  // namespace
}  // namespace core2
