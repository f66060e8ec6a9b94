/*
 * Keeps a set of selected playlist ids in memory, so painting a row costs a set lookup instead of
 * a library query.
 */
#include "sync_selection_cache.h"

#include "music_library/collections_manager.h"
#include "music_library/metadata.h"
#include "synchronization/sync_selection.h"

SyncSelectionCache* SyncSelectionCache::instance() {
  // Never deleted, so it stays usable during static destruction. The first call queries the
  // library, which must be ready by then.
  static SyncSelectionCache* cache = new SyncSelectionCache;
  return cache;
}

SyncSelectionCache::SyncSelectionCache() {
  std::set<std::int64_t> ids;
  core2::collections_manager::instance().sync_selected_ids(core2::object_playlist, ids, 0);
  for (std::int64_t id : ids) selected_.insert(static_cast<std::uint32_t>(id));
}

bool SyncSelectionCache::isSelected(int objectKind, std::uint32_t id) const {
  return objectKind == core2::object_playlist && selected_.count(id) != 0;
}

void SyncSelectionCache::setSelected(int objectKind, std::uint32_t id, bool selected) {
  if (objectKind != core2::object_playlist) return;
  // Ids are narrowed to 32 bits on loading and widened again here for the core.
  core2::set_sync_selection(static_cast<std::int64_t>(id), selected, core2::sync_item_playlist);
  if (selected)
    selected_.insert(id);
  else
    selected_.erase(id);
}
