#include "importer/path_text.h"

#include <iterator>

#include <utf8.h>
#include <boost/filesystem/path.hpp>

namespace core2 {

std::string path_as_text(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out));
  return out;
}

std::string path_stem_text(const std::string& path) {
  return path_as_text(boost::filesystem::path(path).stem().string());
}

std::string path_extension(const std::string& path) {
  return boost::filesystem::path(path).extension().string();
}

}  // namespace core2
