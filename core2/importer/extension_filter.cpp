/*
 * Splits the setting's run of extensions into a lower-case set and collects TagLib's own
 * extensions in a second one. Both sets are filled in the constructor, and is_supported lowers its
 * argument in the same way before looking it up, which is what makes the match ignore letter case.
 */
#include "importer/extension_filter.h"

#include <taglib/fileref.h>
#include <taglib/tstringlist.h>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/case_mapping.h"

namespace core2 {
namespace {

std::string lower(std::string text) {
  utf8_to_lower(text.data(), text.data() + text.size(), text.data());
  return text;
}

}  // namespace

extension_filter& extension_filter::instance() {
  static extension_filter filter(
      settings_store::instance().get_string(settings_keys::supported_extensions));
  return filter;
}

extension_filter::extension_filter(const std::string& setting_text) : _setting_text(setting_text) {
  // ".mp3.ogg.flac": every extension runs from its dot to the next one.
  const std::string text = lower(setting_text);
  std::string::size_type start = text.find('.');
  while (start != std::string::npos) {
    const std::string::size_type next = text.find('.', start + 1);
    // For ".mp3.ogg", start = 0 and next = 4 give ".mp3"; then start = 4 finds no further dot, and
    // substr takes the rest, ".ogg".
    const std::string one = text.substr(start, next == std::string::npos ? next : next - start);
    // Two dots in a row yield a lone ".", which is left out.
    if (one.size() >= 2) _supported.insert(one);
    start = next;
  }

  const TagLib::StringList taglib_extensions = TagLib::FileRef::defaultFileExtensions();
  for (const TagLib::String& ext : taglib_extensions) {
    const std::string one = lower(ext.to8Bit(true));
    if (!one.empty()) _library_extensions.insert(one);
  }
}

bool extension_filter::is_supported(const std::string& extension) const {
  if (extension.size() < 2 || extension[0] != '.') return false;
  return _supported.count(lower(extension)) != 0;
}

}  // namespace core2
