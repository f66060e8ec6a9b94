/*
 * Connects three sources to the playlist rows: tracker reports that change the list of downloading
 * ids, mouse events that toggle the selection cache, and paint calls that read both. Nothing is
 * pushed into the row items ahead of time; paint sets a row's icon just before drawing it. A
 * report therefore only has to change the list and reset the view.
 */
#include "sync_playlist_delegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <algorithm>

#include "gui_hand_over.h"
#include "list_model.h"
#include "sync_playlist_item.h"
#include "sync_selection_cache.h"
#include "synchronization/download_state_tracker.h"

SyncPlaylistDelegate::SyncPlaylistDelegate(QAbstractItemView* view, int rowHeight)
    : Delegate(view, rowHeight) {
  // A queued signal copies its arguments through the metatype system, so the type must be
  // registered before the first report crosses threads. The static makes this happen once.
  static const int registered = qRegisterMetaType<core2::objects_list_t>("core2::objects_list_t");
  (void)registered;
  connect(this, &SyncPlaylistDelegate::downloadStateUpdated, this,
          &SyncPlaylistDelegate::updateDownloadingPlaylists);
  trackerConnection_ = core2::download_state_tracker::instance().connect_download_state_changed(
      gate_.wrap([this](const core2::objects_list_t& objects, int state) {
        handOverToGui([&] { Q_EMIT downloadStateUpdated(objects, state); });
      }));
}

SyncPlaylistDelegate::~SyncPlaylistDelegate() {
  // The handler emits through this object, so it must be shut out before the members and the
  // QObject base are destroyed. disconnect() alone does not wait for a slot already running on
  // another thread, hence the gate comes first.
  gate_.close();
  trackerConnection_.disconnect();
}

void SyncPlaylistDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The shared pointer keeps the item alive while the raw row pointer is in use. An index without
  // a sync playlist row paints nothing.
  const std::shared_ptr<Item> item = itemAt(index);
  auto* row = dynamic_cast<SyncPlaylistItem*>(item.get());
  if (row == nullptr) return;
  row->setDownloading(std::find(downloading_.begin(), downloading_.end(), row->metadata().id) !=
                      downloading_.end());
  row->paint(painter, option, index, view() != nullptr && view()->hasFocus());
}

bool SyncPlaylistDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
    return false;
  const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
  // Uses the same rectangle as the painting, so the clickable area is exactly the drawn box.
  // Returning false leaves the event to the view.
  if (!SyncPlaylistItem::checkBoxRect(option.rect).contains(pos)) return false;
  switch (type) {
    case QEvent::MouseButtonPress:
      // A persistent index follows its row if the model inserts or removes rows before the
      // release.
      pressed_ = std::make_unique<QPersistentModelIndex>(index);
      return false;
    case QEvent::MouseButtonRelease:
      if (pressed_ && *pressed_ == index) {
        // Cleared before toggling, so the second release of a double-click finds no press: press,
        // release (toggles), double-click (consumed), release (ignored).
        pressed_.reset();
        toggleSelection(index);
      }
      return false;
    default:  // a double-click or a move inside the box
      return true;
  }
}

void SyncPlaylistDelegate::toggleSelection(const QModelIndex& index) {
  const std::shared_ptr<Item> item = itemAt(index);
  auto* row = dynamic_cast<SyncPlaylistItem*>(item.get());
  if (row == nullptr) return;
  const auto id = static_cast<std::uint32_t>(row->metadata().id);
  SyncSelectionCache* cache = SyncSelectionCache::instance();
  cache->setSelected(core2::object_playlist, id, !cache->isSelected(core2::object_playlist, id));
}

void SyncPlaylistDelegate::updateDownloadingPlaylists(const core2::objects_list_t& objects,
                                                      int state) {
  for (const auto& object : objects) {
    if (object.first != core2::object_playlist) continue;
    if (state == 1) {
      downloading_.push_back(object.second);
    } else if (state == 0) {
      auto found = std::find(downloading_.begin(), downloading_.end(), object.second);
      if (found == downloading_.end()) continue;
      // Removes one entry by moving the last into its place: ending 5 in [5, 7, 9] leaves [9, 7].
      // An id listed twice stays marked until its second end.
      std::swap(*found, downloading_.back());
      downloading_.pop_back();
    }
  }
  if (view() != nullptr) view()->reset();
}
