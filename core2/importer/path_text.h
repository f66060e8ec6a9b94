// Song paths as the importer keeps them, and as text.
//
// On Linux a file name is a string of bytes that need not be UTF-8. The
// importer keeps paths as those bytes all the way to the file system, to
// TagLib and to FFmpeg; only where a path becomes text for people or for
// other programs (a title made from the file name, a log line, JSON) is it
// made valid UTF-8 with path_as_text.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_IMPORTER_PATH_TEXT_H_
#define HARMOVANTA_CORE2_IMPORTER_PATH_TEXT_H_

#include <string>

namespace core2 {

// `bytes` as valid UTF-8: every byte sequence that is not well-formed UTF-8
// becomes one U+FFFD. Valid text comes back unchanged.
std::string path_as_text(const std::string& bytes);

// The file name of `path` without its last extension ("/a/b.c.mp3" gives
// "b.c"), as path_as_text.
std::string path_stem_text(const std::string& path);

// The extension of `path` with its leading dot (".mp3"), as the bytes of
// the name; empty when the file name has no dot.
std::string path_extension(const std::string& path);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_PATH_TEXT_H_
