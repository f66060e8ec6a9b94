/*
 * Splits song paths with boost::filesystem and makes their bytes valid UTF-8 where text is wanted.
 */
#include "importer/path_text.h"

#include <boost/filesystem/path.hpp>

#include "utils/utf8.h"

namespace core2 {

std::string path_as_text(const std::string& bytes) {
  return utf8_make_valid(bytes.data(), bytes.data() + bytes.size(), utf8_cut_end::replace);
}

std::string path_stem_text(const std::string& path) {
  return path_as_text(boost::filesystem::path(path).stem().string());
}

std::string path_extension(const std::string& path) {
  // Only the last extension counts: "a.tar.gz" gives ".gz".
  return boost::filesystem::path(path).extension().string();
}

}  // namespace core2
