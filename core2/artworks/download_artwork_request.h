// core2::download_artwork_request: fetches the candidate images of a group
// of songs (by server id) and has the first valid one assigned to those
// songs that are still pending with the artwork manager.
//
// Its work, on a communication worker:
//   - switched off (the manager re-posted it at a higher priority): nothing;
//   - none of its songs pending any more: completion (1, tag, {});
//   - otherwise the URLs in order (at most kMaxArtworkCandidates): the
//     first that gives a valid image (artwork_download.h) is handed, with
//     the pending ids, to an assign_artworks_command on the async queue
//     (database id = tag), which completes later;
//   - no valid image: completion (-2, tag, {}) and the request counts as
//     failed (it is not retried).
// The completion is the manager's download_artwork_request_callback.
//
// Live count: while at least one of these requests exists (queued,
// running, or replaced but not yet run) the core status bit
// "artwork_downloading" is on; it goes off when the last one is deleted.
// Deleting a request also tells the manager to forget it.
//
// Threads: filled by the manager before it is posted (song ids and URLs
// are not changed afterwards); `set_active` may be called from any thread
// while it is queued or running.
#ifndef HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST_H_
#define HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST_H_

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "artworks/artwork_types.h"
#include "artworks/download_request.h"

namespace core2 {

class download_artwork_request : public download_request {
 public:
  using songs_completion = boost::function<void(int, int, const songs_artworks_t&)>;

  download_artwork_request(const songs_completion& done, int priority);
  ~download_artwork_request() override;

  bool process_request() override;

  std::set<std::string>& song_ids() { return _song_ids; }
  const std::set<std::string>& song_ids() const { return _song_ids; }
  std::vector<std::string>& urls() { return _urls; }
  const std::vector<std::string>& urls() const { return _urls; }

  bool is_active() const { return _active.load(); }
  void set_active(bool active) { _active.store(active); }

  // How many of these requests exist now.
  static int live_count();

 private:
  std::set<std::string> _song_ids;
  std::vector<std::string> _urls;
  std::atomic<bool> _active{true};
  songs_completion _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_DOWNLOAD_ARTWORK_REQUEST_H_
