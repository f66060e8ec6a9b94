/*
 * Downloads the candidates one by one and passes each valid image to the completion at once, with
 * the tag as the key of the choice.
 */
#include "artworks/download_artwork_request2.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "artworks/artwork_download.h"
#include "artworks/artwork_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"

namespace core2 {

download_artwork_request2::download_artwork_request2(const choice_completion& done)
    : download_request(download_request::completion(), default_priority, false), _done(done) {}

bool download_artwork_request2::process_request() {
  artwork_manager& manager = artwork_manager::instance();
  _bytes.clear();
  const std::string folder = settings_store::instance().get_string(settings_keys::artworks_path);
  const int key = tag();
  int count = 0;
  const std::size_t tried = std::min(_urls.size(), kMaxArtworkCandidates);
  for (std::size_t i = 0; i < tried; ++i) {
    std::string path;
    if (!download_artwork_candidate(_urls[i], folder, "download_artwork_request2::process_request",
                                    _bytes, path))
      continue;
    // Asked after each valid download, as the choice may end meanwhile; the file just written is
    // then removed, and a failed removal is ignored.
    if (!manager.is_choice_active(key)) {
      boost::system::error_code ec;
      boost::filesystem::remove(path, ec);
      manager.forget_choice(key);
      return true;
    }
    // Counts valid images, not URLs: if the second of three fails, the reports are 1, 2 and then
    // 0.
    ++count;
    if (_done) _done(count, key, artwork_info_t{_urls[i], path});
  }
  if (_done) _done(0, key, artwork_info_t());
  manager.forget_choice(key);
  return true;
}

}  // namespace core2
