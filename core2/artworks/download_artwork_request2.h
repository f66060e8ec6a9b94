// core2::download_artwork_request2: fetches every candidate image of a
// metadata editor's look-up and reports each valid one as it arrives.
//
// Its work, on the retrying communication worker (priority 50, one
// attempt): for each URL in order (at most kMaxArtworkCandidates), a valid
// image (artwork_download.h) is reported as (n, key, {url, file}) with
// n = 1, 2, ...; at the end (0, key, {}) and the key is forgotten. When the
// editor cancelled the key meanwhile, the file just written is deleted, the
// key forgotten and nothing more is reported. The completion is the
// manager's choice_download_callback; the tag holds the editor's key.
//
// Threads: filled by the manager before it is posted.
#ifndef HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST2_H_
#define HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST2_H_

#include <string>
#include <vector>

#include <boost/function.hpp>

#include "artworks/artwork_types.h"
#include "artworks/download_request.h"

namespace core2 {

class download_artwork_request2 : public download_request {
 public:
  static constexpr int default_priority = 50;
  using choice_completion = boost::function<void(int, int, const artwork_info_t&)>;

  explicit download_artwork_request2(const choice_completion& done);

  bool process_request() override;

  std::vector<std::string>& urls() { return _urls; }
  const std::vector<std::string>& urls() const { return _urls; }

 private:
  std::vector<std::string> _urls;
  choice_completion _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST2_H_
