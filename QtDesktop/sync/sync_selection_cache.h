// SyncSelectionCache: the GUI's copy of which playlists are selected for
// sync (their 32-bit ids), read from the library once, on first use, and
// afterwards changed only by the sync tab's check boxes. A change goes to
// the core (set_sync_selection, written later by the async queue) and to
// the copy at once, so the check box shows it on the next repaint.
//
// Selections made elsewhere (a merge from another device, a deleted
// playlist) show only after a restart.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_SELECTION_CACHE_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_SELECTION_CACHE_H_

#include <cstdint>
#include <set>

class SyncSelectionCache {
 public:
  // The process-wide cache, loaded on the first call.
  static SyncSelectionCache* instance();

  // False for any kind but 1 (playlist).
  bool isSelected(int objectKind, std::uint32_t id) const;
  // Nothing for any kind but 1 (playlist).
  void setSelected(int objectKind, std::uint32_t id, bool selected);

 private:
  SyncSelectionCache();

  std::set<std::uint32_t> selected_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_SELECTION_CACHE_H_
