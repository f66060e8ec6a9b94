/*
 * Makes the sync playlist rows and draws them: the base class paints the row, then the check box
 * goes on top in the state the selection cache holds at that moment. The box's width comes from
 * its "on" pixmap, both for the space reserved at the right and for the rectangle used in drawing
 * and hit testing.
 */
#include "sync_playlist_item.h"

#include <QPainter>

#include "dbschema/playlist_flags.h"
#include "list_model.h"
#include "music_library/cached_collection.h"
#include "music_library/metadata.h"
#include "resources_storage.h"
#include "sync_selection_cache.h"

namespace {

// The check boxes end this far from the row's right edge.
constexpr int kCheckBoxMargin = 41;

// Box plus gap: a 20-pixel box reserves 20 + 41 = 61 pixels.
int checkBoxMargin() {
  return ResourcesStorage::instance()->sync_checkbox_on().width() + kCheckBoxMargin;
}

Item* createSyncPlaylist(core2::cached_collection_base* collection, int index, std::int64_t, bool,
                         ListModel*) {
  auto* playlists = dynamic_cast<core2::playlist_collection*>(collection);
  core2::playlist_metadata playlist;
  // The sign test must precede the cast, which would turn -1 into 4294967295. A collection of
  // another type, a negative index or a failed read still yields a row, only an empty one.
  if (playlists != nullptr && index >= 0 &&
      playlists->get(static_cast<std::uint32_t>(index), playlist, true))
    return new SyncPlaylistItem(playlist);
  return new SyncPlaylistItem;
}

}  // namespace

SyncPlaylistItem::SyncPlaylistItem() { setRightMargin(checkBoxMargin()); }

SyncPlaylistItem::SyncPlaylistItem(const core2::playlist_metadata& playlist)
    : PlaylistItem(playlist, false) {
  setRightMargin(checkBoxMargin());
}

void SyncPlaylistItem::registerWithListModel() {
  ListModel::setCreator(ListModel::kSyncPlaylistKind, ListVariant::kLibrary, &createSyncPlaylist);
}

void SyncPlaylistItem::setDownloading(bool downloading) {
  const ResourcesStorage* store = ResourcesStorage::instance();
  const int flags = metadata().flags;
  // The order decides when several apply: downloading hides the kind, and a playlist flagged both
  // hidden and local gets the smart playlist icon.
  if (downloading)
    setIcons(store->sync_action(), store->sync_action_selected());
  else if (flags & core2::playlist_hidden)
    setIcons(store->sync_smart_playlist(), store->sync_smart_playlist_selected());
  else if (flags & core2::playlist_local)
    setIcons(store->sync_queue(), store->sync_queue_selected());
  else
    setIcons(store->sync_playlist(), store->sync_playlist_selected());
}

QRect SyncPlaylistItem::checkBoxRect(const QRect& row) {
  QRect box = row;
  box.setRight(row.right() - kCheckBoxMargin);
  // QRect's right edge is inclusive, hence the + 1. In a row from 0 to 399 with a 20-pixel box,
  // right is 358 and left 339, which is where the reserved 61 pixels begin.
  box.setLeft(box.right() - ResourcesStorage::instance()->sync_checkbox_on().width() + 1);
  return box;
}

void SyncPlaylistItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index, bool viewHasFocus) {
  // The base goes first, or its row would be painted over the box.
  PlaylistItem::paint(painter, option, index, viewHasFocus);
  const ResourcesStorage* store = ResourcesStorage::instance();
  const bool on = SyncSelectionCache::instance()->isSelected(
      core2::object_playlist, static_cast<std::uint32_t>(metadata().id));
  drawCenteredPixmap(painter, checkBoxRect(option.rect),
                     on ? store->sync_checkbox_on() : store->sync_checkbox_off());
}
