// The row of a playlist in the playlists list: its icon by kind (smart
// playlist, play queue, user playlist) and its name.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_ITEM_H_
#define HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_ITEM_H_

#include <QPixmap>
#include <QString>

#include "item.h"
#include "music_library/metadata.h"

class PlaylistItem : public Item {
 public:
  PlaylistItem();
  PlaylistItem(const core2::playlist_metadata& playlist, bool withIcons);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
             bool viewHasFocus) override;
  // Reads the record again; the text and the icons stay.
  void refresh() override;
  void loadIcons();

  core2::playlist_metadata& metadata() { return playlist_; }
  const core2::playlist_metadata& metadata() const { return playlist_; }
  const QString& text() const { return text_; }
  std::int64_t rowId() const override { return playlist_.id; }
  // The name.
  QVariant roleData(int role) const override;
  const QPixmap& icon() const { return icon_; }
  const QPixmap& selectedIcon() const { return selectedIcon_; }
  // The icon pair and the margin right of the name, for rows that draw
  // more (the sync tab's check boxes).
  void setIcons(const QPixmap& icon, const QPixmap& selectedIcon);
  void setRightMargin(int margin) { rightMargin_ = margin; }
  int rightMargin() const { return rightMargin_; }

 private:
  QPixmap icon_;
  QPixmap selectedIcon_;
  QString text_;
  int rightMargin_ = 41;
  core2::playlist_metadata playlist_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_ITEM_H_
