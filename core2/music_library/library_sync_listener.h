// core2::library_sync_listener: what the music library tells and asks the
// synchronisation above it (the synchronization manager and its sync
// selection) when the library is edited.
//
// Threads: called from any thread that edits the library, outside its
// transactions and with no lock of the library held.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_SYNC_LISTENER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_SYNC_LISTENER_H_

#include <cstdint>

namespace core2 {

class library_sync_listener {
 public:
  virtual ~library_sync_listener() = default;
  // Arms the sync timer (synchronization_manager::start_timer's flags and
  // delay in seconds).
  virtual void start_sync_timer(int flags, int seconds) = 0;
  // The songs of the objects selected for sync changed: the download list
  // is made anew.
  virtual void refresh_download_list() = 0;
  // Whether the object (`object_type` as sync_selection.h numbers it) is
  // selected for sync.
  virtual bool is_selected_for_sync(std::int64_t object_id, int object_type) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_SYNC_LISTENER_H_
