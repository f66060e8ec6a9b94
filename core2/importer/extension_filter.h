// core2::extension_filter: which files the importers read.
//
// The supported extensions come from the setting supported_extensions, a
// run of dot-led extensions such as ".mp3.ogg.flac", read once when the
// filter is first used. An extension is supported when it equals one of
// them, in any letter case; a part of one (".mp", ".fla") is not.
//
// The filter also knows the extensions for which TagLib has a reader
// (without dots, lower case); the tag reader's recovery uses them to pick a
// reader for a file whose extension lies.
//
// Thread safety: instance() builds the filter once; after that every
// function may be called from any thread (the filter does not change).
#ifndef HARMOVANTA_CORE2_IMPORTER_EXTENSION_FILTER_H_
#define HARMOVANTA_CORE2_IMPORTER_EXTENSION_FILTER_H_

#include <set>
#include <string>

namespace core2 {

class extension_filter {
 public:
  // The process-wide filter, built from the setting on first use.
  static extension_filter& instance();

  // A filter over the given setting text (for tests and tools).
  explicit extension_filter(const std::string& setting_text);

  extension_filter(const extension_filter&) = delete;
  extension_filter& operator=(const extension_filter&) = delete;

  // `extension` is UTF-8 with its leading dot (".MP3"). False for an empty
  // text or a lone dot.
  bool is_supported(const std::string& extension) const;

  // TagLib's own extensions, lower case, without dots ("mp3", "m4a", ...).
  const std::set<std::string>& library_extensions() const { return _library_extensions; }

  const std::string& setting_text() const { return _setting_text; }

 private:
  std::string _setting_text;
  // The setting's extensions, lower case, with their dots.
  std::set<std::string> _supported;
  std::set<std::string> _library_extensions;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_EXTENSION_FILTER_H_
