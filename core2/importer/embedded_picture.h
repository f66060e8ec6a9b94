// The cover picture embedded in an audio file's tags, as TagLib reads it.
//
// The tag reader looks at MPEG files' ID3v2 "APIC" frames and MP4 files'
// "covr" items (first_id3v2_picture, first_mp4_cover); extract_artwork
// (importer/extract_artwork.h) looks in every format that can carry one
// (find_embedded_picture). A picture is usable when its bytes are not
// empty and its type gives a safe file extension (artwork_file.h).
//
// Thread safety: pure functions over the caller's TagLib objects.
#ifndef HARMOVANTA_CORE2_IMPORTER_EMBEDDED_PICTURE_H_
#define HARMOVANTA_CORE2_IMPORTER_EMBEDDED_PICTURE_H_

#include <string>

#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

namespace core2 {

struct embedded_picture {
  TagLib::ByteVector data;
  // With its dot; may be empty for an MP4 cover of a format TagLib does
  // not name (the file then gets no extension).
  std::string extension;
  // False when the type refused the picture; nothing is written then.
  bool usable = false;
};

// The first "APIC" frame. False when the tag has none; true with an
// unusable picture when the frame is no picture or its MIME type is not a
// safe image type.
bool first_id3v2_picture(const TagLib::ID3v2::Tag& tag, embedded_picture& out);

// The first cover of the "covr" item: ".jpg" for JPEG, ".png" for PNG, no
// extension for other formats. False when there is none.
bool first_mp4_cover(const TagLib::MP4::Tag& tag, embedded_picture& out);

// The first picture of a file of any supported format: ID3v2 frames
// (MPEG, WAV, AIFF, TrueAudio), FLAC picture blocks, Ogg comments' pictures
// (Vorbis, Speex, Opus, Ogg FLAC), MP4 covers, ASF "WM/Picture" attributes
// and APE "Cover Art (Front)" items (Monkey's Audio, WavPack, Musepack).
// False when the file has none.
bool find_embedded_picture(TagLib::File* file, embedded_picture& out);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_EMBEDDED_PICTURE_H_
