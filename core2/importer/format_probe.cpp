/*
 * Compares a path's extension with the comma-separated format names that a media probe reports.
 * One pass over the names looks for an exact match and remembers a fallback on the way.
 */
#include "importer/format_probe.h"

#include "audioplayer/probe_media_file.h"
#include "importer/extension_filter.h"
#include "importer/path_text.h"
#include "utils/case_mapping.h"

namespace core2 {
namespace {

std::string lower(std::string text) {
  utf8_to_lower(text.data(), text.data() + text.size(), text.data());
  return text;
}

}  // namespace

bool format_matches_extension(const std::string& path, std::string& format,
                              const std::string& open_name) {
  std::string ext = path_extension(path);
  // The size includes the dot: ".mp3" gives "mp3", while ".a" gives an empty string, which can't
  // match below.
  ext = ext.size() > 2 ? lower(ext.substr(1)) : std::string();

  media_probe_result probe;
  if (!probe_media_file(probe, open_name.empty() ? path : open_name, false)) {
    format.clear();
    return false;
  }

  std::string first_known;
  const std::set<std::string>& known = extension_filter::instance().library_extensions();
  const std::string& names = probe.format_name;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = names.find(',', start);
    const std::string name =
        names.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!ext.empty() && name == ext) {
      format = ext;
      return true;
    }
    // Scanning goes on after a fallback is found, because a later name may still equal the
    // extension: "m4a" matches third in "mov,mp4,m4a".
    if (first_known.empty() && known.count(name) != 0) first_known = name;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  format = first_known;
  return false;
}

}  // namespace core2
