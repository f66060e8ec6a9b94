// extract_artwork: the cover picture embedded in a song file, written to
// the artworks folder, for songs that arrive from another device.
//
// Unlike the tag reader, which looks only at MPEG and MP4 pictures, this
// looks in every format that can carry one (importer/embedded_picture.h).
// The file is named like the tag reader's covers: after the album and its
// album artist (TagLib's "ALBUMARTIST" property), or at random without an
// album artist; an existing file of that name is kept and reused.
//
// Thread safety: callable from any thread; it does not take the tag
// reader's lock, as TagLib objects are not shared between calls.
#ifndef HARMOVANTA_CORE2_IMPORTER_EXTRACT_ARTWORK_H_
#define HARMOVANTA_CORE2_IMPORTER_EXTRACT_ARTWORK_H_

#include <string>

namespace core2 {

// Writes the embedded cover of the file at `song_path` (file-system bytes)
// and sets `artwork_path` to the written file's path; `artwork_path` is
// empty, and the answer false, when the file has no usable cover or it
// cannot be written.
bool extract_artwork(const std::string& song_path, std::string& artwork_path);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_EXTRACT_ARTWORK_H_
