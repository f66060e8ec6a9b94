// SyncPlaylistItem: a row of the sync tab's playlist list: the playlist row
// (icon and name) with a sync check box at its right end. While songs of
// the playlist are being fetched from another device its icon is the sync
// action instead of its kind's icon.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_ITEM_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_ITEM_H_

#include <QRect>

#include "playlist_item.h"

class SyncPlaylistItem : public PlaylistItem {
 public:
  SyncPlaylistItem();
  explicit SyncPlaylistItem(const core2::playlist_metadata& playlist);

  // Chooses the icon pair: the sync action while downloading, else by the
  // playlist's kind.
  void setDownloading(bool downloading);

  // The check box's rectangle in the row `row`.
  static QRect checkBoxRect(const QRect& row);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
             bool viewHasFocus) override;

  // Lets list models of kind 5 make these rows.
  static void registerWithListModel();
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_PLAYLIST_ITEM_H_
