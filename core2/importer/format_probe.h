// What a file really is, asked of FFmpeg, for the tag reader's recovery of
// files whose extension lies.
// FFmpeg is loaded, and its own log quieted, by the first probe
// (audioplayer/ffmpeg_library.h).
//
// Thread safety: format_matches_extension may be called from any thread.
#ifndef HARMOVANTA_CORE2_IMPORTER_FORMAT_PROBE_H_
#define HARMOVANTA_CORE2_IMPORTER_FORMAT_PROBE_H_

#include <string>

namespace core2 {

// Probes the local file `path` with FFmpeg (probe_media_file, without
// tags). True when one of the probed format names equals the path's
// extension (lower case, without its dot; extensions of one character or
// less count as none); `format` is then that extension. Otherwise false,
// and `format` is the first probed name, in FFmpeg's order, for which
// TagLib has a reader (extension_filter::library_extensions), or empty
// when there is none or the probe failed. With `open_name` (a name of a
// file already open, song_file::reopen_name) FFmpeg reads that file; the
// extension is still `path`'s.
bool format_matches_extension(const std::string& path, std::string& format,
                              const std::string& open_name = std::string());

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_FORMAT_PROBE_H_
