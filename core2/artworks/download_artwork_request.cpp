/*
 * Tries a group's candidate images in order and stops at the first that downloads and validates,
 * leaving the database write to an assign_artworks_command on the async queue. The constructor and
 * destructor keep a process-wide count of live requests, which drives the downloading status bit.
 */
#include "artworks/download_artwork_request.h"

#include <mutex>

#include "artworks/artwork_download.h"
#include "artworks/artwork_manager.h"
#include "artworks/assign_artworks_command.h"
#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/core_status.h"

namespace core2 {
namespace {

std::atomic<int> g_live_downloads{0};
std::mutex g_status_lock;

// Sets the status bit from the count as it is now. Whoever moved the count
// across zero calls it afterwards, so the last call sees the last crossing.
void publish_download_status() {
  // The count is read under the lock, so a delayed thread cannot overwrite a newer status with an
  // older reading.
  std::lock_guard<std::mutex> guard(g_status_lock);
  core_status::set(core_status::artwork_downloading, g_live_downloads.load() > 0);
}

}  // namespace

download_artwork_request::download_artwork_request(const songs_completion& done, int priority)
    : download_request(download_request::completion(), priority, false), _done(done) {
  if (g_live_downloads.fetch_add(1) == 0) publish_download_status();
}

download_artwork_request::~download_artwork_request() {
  artwork_manager& manager = artwork_manager::instance();
  for (const std::string& id : _song_ids) manager.forget_download(id, this);
  // fetch_sub gives the value before the change: going from 1 to 0 publishes, going from 3 to 2
  // does not.
  if (g_live_downloads.fetch_sub(1) == 1) publish_download_status();
}

int download_artwork_request::live_count() { return g_live_downloads.load(); }

bool download_artwork_request::process_request() {
  if (!is_active()) return true;
  _bytes.clear();
  const std::string folder = settings_store::instance().get_string(settings_keys::artworks_path);
  artwork_manager& manager = artwork_manager::instance();
  std::vector<std::string> pending;
  // Asked when the request runs, since songs may have stopped being pending while it waited in the
  // queue.
  for (const std::string& id : _song_ids)
    if (manager.is_artwork_pending(id)) pending.push_back(id);
  if (pending.empty()) {
    if (_done) _done(1, tag(), songs_artworks_t());
    return true;
  }
  const std::size_t tried = std::min(_urls.size(), kMaxArtworkCandidates);
  for (std::size_t i = 0; i < tried; ++i) {
    std::string path;
    if (!download_artwork_candidate(_urls[i], folder, "download_artwork_request::process_request",
                                    _bytes, path))
      continue;
    // Moving pending out inside the loop works only because the function returns straight after.
    async_queue::instance().add_sequential(
        new assign_artworks_command(std::move(pending), path, _done, tag()));
    return true;
  }
  if (_done) _done(-2, tag(), songs_artworks_t());
  return false;
}

}  // namespace core2
