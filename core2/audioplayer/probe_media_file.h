// probe_media_file: what FFmpeg makes of a local file: its format name, its
// duration and, on request, its tags. Used by the importer to tell audio
// files from the rest.
//
// The file is opened within the bounds of open_bounded_media
// (audioplayer/bounded_media_open.h): a hostile file costs a bounded number
// of bytes read and kept, and bounded time. Only the named local file is
// read; a playlist, a concatenation list or a
// stream description that names other files or URLs opens none of them.
//
// Threads: may be called from any thread; calls share nothing.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_PROBE_MEDIA_FILE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_PROBE_MEDIA_FILE_H_

#include <cstdint>
#include <map>
#include <string>

namespace core2 {

struct media_probe_result {
  // FFmpeg's name of the container format, possibly several names
  // separated by "," (e.g. "mov,mp4,m4a,3gp,3g2,mj2").
  std::string format_name;
  // Seconds; negative when FFmpeg knows no duration.
  double duration = -1.0;
  // The container's metadata tags, filled only when asked for.
  std::map<std::string, std::string> tags;
  // The bytes the probe read of the file, also when it failed.
  std::int64_t bytes_read = 0;
};

// Limits on what a hostile file can put into `tags`.
constexpr std::size_t kMaxProbeTags = 512;
constexpr std::size_t kMaxProbeTagValue = 64 * 1024;

// Opens the local file `path` (a UTF-8 path, "fileutf://" optional) and
// reads its stream information. On success fills `result` (the tags only
// when `want_tags`; tags beyond kMaxProbeTags or values longer than
// kMaxProbeTagValue are left out) and answers true; answers false when the
// file cannot be opened, is not a format FFmpeg knows, has no stream
// information or ran into a bound of the open.
bool probe_media_file(media_probe_result& result, const std::string& path, bool want_tags);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_PROBE_MEDIA_FILE_H_
