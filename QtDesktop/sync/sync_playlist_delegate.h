// SyncPlaylistDelegate: paints the sync tab's playlist rows and handles
// their check boxes. A press and a release on the same row's check box
// toggle its selection once (SyncSelectionCache); a double-click on it is
// consumed, so it toggles only once too. Clicks elsewhere on the row only
// select it.
//
// It also keeps the playlists whose songs are being fetched from another
// device, as the download-state tracker reports them (an id may be present
// more than once: each start adds one, each end removes one), and paints
// those rows with the sync-action icon. The tracker reports on core
// threads; a relay behind the object's CoreHandlerGate only emits
// downloadStateUpdated, whose automatic connection queues the change onto
// the GUI thread, and no relay call outlasts the destructor.
//
// Threads: GUI thread only (the relay excepted).
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_DELEGATE_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_DELEGATE_H_

#include <QMetaType>
#include <QPersistentModelIndex>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_handler_gate.h"
#include "delegate.h"
#include "music_library/metadata.h"

Q_DECLARE_METATYPE(core2::objects_list_t)

class SyncPlaylistDelegate : public Delegate {
  Q_OBJECT

 public:
  SyncPlaylistDelegate(QAbstractItemView* view, int rowHeight);
  ~SyncPlaylistDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The playlists being fetched, in arrival order.
  const std::vector<std::int64_t>& downloadingPlaylists() const { return downloading_; }

 Q_SIGNALS:
  void downloadStateUpdated(const core2::objects_list_t& objects, int state);

 public Q_SLOTS:
  void updateDownloadingPlaylists(const core2::objects_list_t& objects, int state);

 private:
  void toggleSelection(const QModelIndex& index);

  std::unique_ptr<QPersistentModelIndex> pressed_;
  std::vector<std::int64_t> downloading_;
  CoreHandlerGate gate_;  // the tracker's reports pass it
  boost::signals2::scoped_connection trackerConnection_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_DELEGATE_H_
