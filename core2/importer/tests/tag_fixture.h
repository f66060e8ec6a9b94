// Test helpers: copies of the committed audio seeds (one short untagged
// file per supported extension, made by scripts/make-audio-seeds) with the
// exact tags and covers a test needs, written by TagLib at test time.
#ifndef HARMOVANTA_CORE2_IMPORTER_TESTS_TAG_FIXTURE_H_
#define HARMOVANTA_CORE2_IMPORTER_TESTS_TAG_FIXTURE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <boost/filesystem/operations.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace testing {

// The 19 extensions of the player's default setting, without dots.
inline const char* const kSeedExtensions[] = {"mp3", "ogg", "oga",  "flac", "mpc", "wv",  "spx",
                                              "tta", "m4a", "m4b",  "m4p",  "mp4", "3g2", "wma",
                                              "asf", "aif", "aiff", "wav",  "ape"};

// The same extensions in the same order as `kSeedExtensions`, each led by a dot; a change to one
// list has to be made in the other.
inline const char kDefaultExtensions[] =
    ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape";

// The whole file as bytes ("" when it cannot be read).
inline std::string file_contents(const std::string& path) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `HV_SEEDS_DIR` has to be defined as a string when this header is compiled.
inline std::string seed_path(const std::string& ext) {
  return std::string(HV_SEEDS_DIR) + "/seed." + ext;
}

// A copy of seed.<ext> as `name` in `dir`; its path.
inline std::string copy_seed(const std::string& ext, const temp_dir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  // Overwriting lets a test copy a seed to the same name again and start from an untagged file.
  boost::filesystem::copy_file(seed_path(ext), path,
                               boost::filesystem::copy_option::overwrite_if_exists);
  return path;
}

// The start-up settings the tag reader reads: the artworks folder and the
// supported extensions, memory only (no database is opened).
inline void set_reader_settings(const std::string& artworks_folder) {
  settings_store& s = settings_store::instance();
  s.set_string(settings_keys::artworks_path, artworks_folder, false);
  s.set_string(settings_keys::supported_extensions, kDefaultExtensions, false);
}

// Fields left at their defaults are written too: in TagLib an empty text or a zero number clears
// that field.
struct generic_tags {
  std::string title, artist, album, genre;
  unsigned year = 0, track = 0;
};

// Writes the tags through TagLib's generic interface.
inline void write_generic_tags(const std::string& path, const generic_tags& t) {
  TagLib::FileRef ref(path.c_str());
  // A fatal assertion returns from this helper only. A caller that must not go on wraps the call
  // in ASSERT_NO_FATAL_FAILURE.
  ASSERT_FALSE(ref.isNull()) << path;
  TagLib::Tag* tag = ref.tag();
  ASSERT_NE(tag, nullptr) << path;
  // Without the encoding TagLib reads a `std::string` as Latin-1, and "é" would become two
  // characters.
  tag->setTitle(TagLib::String(t.title, TagLib::String::UTF8));
  tag->setArtist(TagLib::String(t.artist, TagLib::String::UTF8));
  tag->setAlbum(TagLib::String(t.album, TagLib::String::UTF8));
  tag->setGenre(TagLib::String(t.genre, TagLib::String::UTF8));
  tag->setYear(t.year);
  tag->setTrack(t.track);
  ASSERT_TRUE(ref.save()) << path;
}

// Adds frames to an MPEG file's ID3v2 tag, then save().
class id3v2_writer {
 public:
  // `true` creates the tag when the file has none, as with an untagged seed, so `_tag` is not null
  // for the calls that follow.
  explicit id3v2_writer(const std::string& path)
      : _file(path.c_str()), _tag(_file.ID3v2Tag(true)) {}

  id3v2_writer& text(const char* id, const std::string& value) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(value, TagLib::String::UTF8));
    // The tag takes ownership of the frame, so it is not deleted here. Frames add up: a second
    // call with the same id leaves two frames.
    _tag->addFrame(frame);
    return *this;
  }
  id3v2_writer& user_text(const std::string& description, const std::string& value) {
    _tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
        TagLib::String(description, TagLib::String::UTF8),
        TagLib::StringList(TagLib::String(value, TagLib::String::UTF8))));
    return *this;
  }
  id3v2_writer& picture(const std::string& mime, const std::string& bytes) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType(mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
    _tag->addFrame(frame);
    return *this;
  }
  // Nothing reaches the disk before this call. The argument limits the write to the ID3v2 tag, so
  // no ID3v1 copy of the values is made.
  void save() { ASSERT_TRUE(_file.save(TagLib::MPEG::File::ID3v2)); }

 private:
  // Must stay declared before `_tag`, which is initialised from it and points to a tag the file
  // object owns.
  TagLib::MPEG::File _file;
  TagLib::ID3v2::Tag* _tag;
};

// Sets items of an MP4 file's tag, then save().
class mp4_writer {
 public:
  explicit mp4_writer(const std::string& path) : _file(path.c_str()) {}

  // Setting a name again replaces its item, unlike the frames of `id3v2_writer`, which add up.
  mp4_writer& item(const char* name, const TagLib::MP4::Item& value) {
    _file.tag()->setItem(name, value);
    return *this;
  }
  mp4_writer& cover(TagLib::MP4::CoverArt::Format format, const std::string& bytes) {
    TagLib::MP4::CoverArtList list;
    list.append(TagLib::MP4::CoverArt(
        format, TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()))));
    // The list holds one picture, so a second `cover` call replaces the first.
    return item("covr", TagLib::MP4::Item(list));
  }
  void save() { ASSERT_TRUE(_file.save()); }

 private:
  TagLib::MP4::File _file;
};

// The explicit size matters: image data contains zero bytes, and a plain C string would end at the
// first one.
inline TagLib::ByteVector bytes_of(const std::string& bytes) {
  return TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// The caller must pass the picture on to an `addPicture`, which takes ownership of it.
inline TagLib::FLAC::Picture* flac_picture(const std::string& mime, const std::string& bytes) {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType(mime);
  picture->setData(bytes_of(bytes));
  return picture;
}

// Sets no picture type, so the frame keeps TagLib's default, Other; `id3v2_writer::picture` marks
// its frame as the front cover.
inline void id3v2_cover(TagLib::ID3v2::Tag* tag, const std::string& mime,
                        const std::string& bytes) {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType(mime);
  frame->setPicture(bytes_of(bytes));
  tag->addFrame(frame);
}

inline void ape_cover(TagLib::APE::Tag* tag, const std::string& mime, const std::string& bytes) {
  // "image/png" gives "cover.png": the text after the slash becomes the file extension.
  const std::string name = "cover." + mime.substr(mime.find('/') + 1);
  // An APE cover item is a file name, a zero byte, then the image. The extra 1 takes in the
  // terminating zero, so "cover.png" fills 10 bytes.
  TagLib::ByteVector value(name.c_str(), static_cast<unsigned>(name.size() + 1));
  value.append(bytes_of(bytes));
  tag->setData("Cover Art (Front)", value);
}

// Embeds a cover picture the way common taggers do for the format of the
// extension `ext` (a picture type of "image/jpeg" or "image/png").
inline void write_cover(const std::string& path, const std::string& ext, const std::string& mime,
                        const std::string& bytes) {
  const char* p = path.c_str();
  // Stays false for an extension no branch handles, so the check at the end fails instead of
  // leaving a file without a cover.
  bool saved = false;
  if (ext == "mp3") {
    TagLib::MPEG::File f(p);
    id3v2_cover(f.ID3v2Tag(true), mime, bytes);
    saved = f.save(TagLib::MPEG::File::ID3v2);
  } else if (ext == "tta") {
    TagLib::TrueAudio::File f(p);
    id3v2_cover(f.ID3v2Tag(true), mime, bytes);
    saved = f.save();
  } else if (ext == "wav") {
    TagLib::RIFF::WAV::File f(p);
    id3v2_cover(f.ID3v2Tag(), mime, bytes);
    saved = f.save();
  } else if (ext == "aif" || ext == "aiff") {
    TagLib::RIFF::AIFF::File f(p);
    id3v2_cover(f.tag(), mime, bytes);
    saved = f.save();
  } else if (ext == "flac") {
    TagLib::FLAC::File f(p);
    f.addPicture(flac_picture(mime, bytes));
    saved = f.save();
  } else if (ext == "ogg" || ext == "oga" || ext == "spx") {
    TagLib::FileRef f(p);
    // `FileRef` picks the file class, and the cast reaches the Xiph comment whichever codec the
    // Ogg file holds.
    auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(f.tag());
    ASSERT_NE(comment, nullptr) << path;
    comment->addPicture(flac_picture(mime, bytes));
    saved = f.save();
  } else if (ext == "m4a" || ext == "m4b" || ext == "m4p" || ext == "mp4" || ext == "3g2") {
    TagLib::MP4::File f(p);
    TagLib::MP4::CoverArtList list;
    // Any type other than "image/png" is labelled JPEG.
    list.append(TagLib::MP4::CoverArt(
        mime == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG,
        bytes_of(bytes)));
    f.tag()->setItem("covr", TagLib::MP4::Item(list));
    saved = f.save();
  } else if (ext == "wma" || ext == "asf") {
    TagLib::ASF::File f(p);
    TagLib::ASF::Picture picture;
    picture.setMimeType(mime);
    picture.setType(TagLib::ASF::Picture::FrontCover);
    picture.setPicture(bytes_of(bytes));
    f.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    saved = f.save();
  } else if (ext == "ape") {
    TagLib::APE::File f(p);
    // An untagged seed has no APE tag; `true` creates it, here and in the two branches below.
    ape_cover(f.APETag(true), mime, bytes);
    saved = f.save();
  } else if (ext == "wv") {
    TagLib::WavPack::File f(p);
    ape_cover(f.APETag(true), mime, bytes);
    saved = f.save();
  } else if (ext == "mpc") {
    TagLib::MPC::File f(p);
    ape_cover(f.APETag(true), mime, bytes);
    saved = f.save();
  }
  ASSERT_TRUE(saved) << path;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_TESTS_TAG_FIXTURE_H_
