/*
 * Finds the first cover picture in a file's tags by trying the concrete TagLib file classes one
 * after another and passing the tag found to a helper for that kind of tag. The helpers fill the
 * caller's embedded_picture, and most end in typed_picture, which turns a MIME type into a file
 * extension. Their answer tells only whether a picture was found; whether it can be written is
 * told by its usable flag, so callers have to check both. Only the first picture counts: when it
 * is refused, later ones are not tried.
 */
#include "importer/embedded_picture.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include "importer/artwork_file.h"

namespace core2 {
namespace {

// A picture with a MIME type, usable when the type is a safe image type.
bool typed_picture(const TagLib::ByteVector& data, const TagLib::String& mime,
                   embedded_picture& out) {
  // The bytes are stored even when the type is refused; an empty extension from picture_extension
  // is what makes the picture unusable.
  out.data = data;
  out.extension = picture_extension(mime.to8Bit(true));
  out.usable = !data.isEmpty() && !out.extension.empty();
  return true;
}

// Shared by FLAC files and Ogg comments, whose picture lists hold the same TagLib type. The list
// keeps ownership of its pictures, and typed_picture copies what it needs.
bool first_flac_picture(const TagLib::List<TagLib::FLAC::Picture*>& pictures,
                        embedded_picture& out) {
  if (pictures.isEmpty()) return false;
  const TagLib::FLAC::Picture* picture = pictures.front();
  return typed_picture(picture->data(), picture->mimeType(), out);
}

// An APE cover item holds the picture's file name, a zero byte, then the
// picture; the name's extension gives the type.
bool first_ape_cover(TagLib::APE::Tag* tag, embedded_picture& out) {
  if (tag == nullptr) return false;
  const TagLib::APE::ItemListMap& items = tag->itemListMap();
  // TagLib keys APE items in upper case, so the name has to be spelled that way here.
  const auto it = items.find("COVER ART (FRONT)");
  if (it == items.end()) return false;
  const TagLib::ByteVector value = it->second.binaryData();
  const int zero = value.find('\0');
  // Without the zero byte the name cannot be told from the picture, so the item counts as no cover
  // and `out` stays as it was.
  if (zero < 0) return false;
  const std::string name(value.data(), static_cast<std::size_t>(zero));
  const std::string::size_type dot = name.rfind('.');
  // An item starting with "front.png" and a zero byte gives zero = 9, dot = 5 and type "png", so
  // "image/png" is passed on and the picture starts at byte 10. A name without a dot gives the
  // bare "image/".
  const std::string type = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return typed_picture(value.mid(static_cast<unsigned>(zero) + 1), "image/" + type, out);
}

}  // namespace

bool first_id3v2_picture(const TagLib::ID3v2::Tag& tag, embedded_picture& out) {
  const TagLib::ID3v2::FrameList& frames = tag.frameList("APIC");
  if (frames.isEmpty()) return false;
  const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
  if (picture == nullptr) {
    // Clears whatever the caller's object held before, so that a frame of another class leaves an
    // empty, unusable picture.
    out = embedded_picture();
    return true;
  }
  return typed_picture(picture->picture(), picture->mimeType(), out);
}

bool first_mp4_cover(const TagLib::MP4::Tag& tag, embedded_picture& out) {
  const TagLib::MP4::ItemMap& items = tag.itemMap();
  const auto it = items.find("covr");
  if (it == items.end()) return false;
  const TagLib::MP4::CoverArtList covers = it->second.toCoverArtList();
  if (covers.isEmpty()) return false;
  const TagLib::MP4::CoverArt& cover = covers.front();
  out.data = cover.data();
  // Cleared first because a format other than the two below sets nothing, and an extension left in
  // `out` would otherwise survive. Unlike in typed_picture, an empty extension does not make the
  // cover unusable.
  out.extension.clear();
  if (cover.format() == TagLib::MP4::CoverArt::JPEG) out.extension = ".jpg";
  if (cover.format() == TagLib::MP4::CoverArt::PNG) out.extension = ".png";
  out.usable = !out.data.isEmpty();
  return true;
}

bool find_embedded_picture(TagLib::File* file, embedded_picture& out) {
  if (file == nullptr) return false;
  TagLib::ID3v2::Tag* id3 = nullptr;
  // Passing false keeps TagLib from creating a missing tag, so id3 stays null for a file without
  // one and the search ends in false below.
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) id3 = f->ID3v2Tag(false);
  if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) id3 = f->ID3v2Tag(false);
  if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) id3 = f->ID3v2Tag();
  if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) id3 = f->tag();
  if (id3 != nullptr) return first_id3v2_picture(*id3, out);

  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file))
    return first_flac_picture(f->pictureList(), out);
  // Tests the class of the tag, not of the file, so one branch serves the Ogg formats whose tag is
  // a Xiph comment.
  if (auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
    return first_flac_picture(comment->pictureList(), out);
  if (auto* f = dynamic_cast<TagLib::MP4::File*>(file))
    return f->tag() != nullptr && first_mp4_cover(*f->tag(), out);
  if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (f->tag() == nullptr) return false;
    const TagLib::ASF::AttributeList pictures = f->tag()->attribute("WM/Picture");
    if (pictures.isEmpty()) return false;
    const TagLib::ASF::Picture picture = pictures.front().toPicture();
    if (!picture.isValid()) return false;
    return typed_picture(picture.picture(), picture.mimeType(), out);
  }
  if (auto* f = dynamic_cast<TagLib::APE::File*>(file))
    return first_ape_cover(f->APETag(false), out);
  if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file))
    return first_ape_cover(f->APETag(false), out);
  if (auto* f = dynamic_cast<TagLib::MPC::File*>(file))
    return first_ape_cover(f->APETag(false), out);
  return false;
}

}  // namespace core2
