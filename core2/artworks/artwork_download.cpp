/*
 * Downloads an artwork into a temporary file, checks that it can be loaded and only then renames
 * it to its final random name. A reader of the folder therefore does not find a half-written or
 * unloadable file under a final name.
 */
#include "artworks/artwork_download.h"

#include <boost/filesystem/operations.hpp>

#include "core/upper_services.h"
#include "importer/artwork_file.h"
#include "utils/log.h"
#include "web_client/http_client.h"

namespace core2 {
namespace {

bool is_extension_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string artwork_url_extension(const std::string& url) {
  const std::string::size_type dot = url.rfind('.');
  if (dot == std::string::npos) return std::string();
  const std::string extension = url.substr(dot);
  // The size includes the dot, so one to three characters may follow: .jpg has 4 and is kept,
  // .jpeg has 5 and gives no extension, as does .png?x=1 with its query.
  if (extension.size() < 2 || extension.size() > 4) return std::string();
  for (std::string::size_type i = 1; i < extension.size(); ++i)
    if (!is_extension_char(extension[i])) return std::string();
  return extension;
}

std::string new_artwork_path(const std::string& folder, const std::string& url) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + random_hex_name() + artwork_url_extension(url);
}

bool download_artwork_candidate(const std::string& url, const std::string& folder, const char* who,
                                std::vector<std::uint8_t>& bytes, std::string& path) {
  bytes.clear();
  if (http_client::instance().get(url, bytes, "image/") != 0) {
    write_error_log("%s: url = %s", who, url.c_str());
    return false;
  }
  if (bytes.empty()) {
    write_error_log("%s: url = %s, downloaded zero bytes", who, url.c_str());
    return false;
  }
  const std::string final_path = new_artwork_path(folder, url);
  std::string temporary = folder;
  if (!temporary.empty() && temporary.back() != '/') temporary += '/';
  // In the same folder as the final path, so the rename stays within one directory and need not
  // copy between file systems.
  temporary += ".artwork-" + random_hex_name() + ".tmp";
  if (!write_artwork_file(temporary, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    write_error_log("%s: problem writing to file: %s", who, final_path.c_str());
    return false;
  }
  boost::system::error_code ec;
  if (!upper_services::is_valid_artwork(temporary)) {
    write_error_log("%s: url = %s cannot be loaded", who, url.c_str());
    boost::filesystem::remove(temporary, ec);
    return false;
  }
  // With an error code passed in, a failure is reported through ec instead of an exception, and
  // the temporary file can be removed.
  boost::filesystem::rename(temporary, final_path, ec);
  if (ec) {
    write_error_log("%s: problem writing to file: %s", who, final_path.c_str());
    boost::filesystem::remove(temporary, ec);
    return false;
  }
  // Set only on success; after a failure the caller's path is as it was, though bytes may already
  // hold the download.
  path = final_path;
  return true;
}

}  // namespace core2
