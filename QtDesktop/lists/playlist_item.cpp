/*
 * Paints one playlist row as an icon with a single line of text, and answers the display role with
 * the same text. The constructor copies the record and derives the text and, on request, the icons
 * from it, so paint() only uses what is already prepared. A default-made item has neither and
 * stands in for a record that is not loaded.
 */
#include "playlist_item.h"

#include <QPainter>
#include <algorithm>

#include "music_library/collections_manager.h"
#include "resources_storage.h"
#include "theme_manager.h"

PlaylistItem::PlaylistItem() = default;

QVariant PlaylistItem::roleData(int role) const {
  if (role == Qt::DisplayRole) return text_;
  return Item::roleData(role);
}

PlaylistItem::PlaylistItem(const core2::playlist_metadata& playlist, bool withIcons)
    : playlist_(playlist) {
  // A caller that passes false can supply its own pair through setIcons().
  if (withIcons) loadIcons();
  text_ = fromUtf8(playlist_.name);
}

void PlaylistItem::loadIcons() {
  const ResourcesStorage* store = ResourcesStorage::instance();
  // The order decides when both flags are set: hidden wins over local.
  if ((playlist_.flags & core2::playlist_hidden) != 0) {
    icon_ = store->smart_playlist();
    selectedIcon_ = store->smart_playlist_selected();
  } else if ((playlist_.flags & core2::playlist_local) != 0) {
    icon_ = store->playlist_queue();
    selectedIcon_ = store->playlist_queue_selected();
  } else {
    icon_ = store->playlist();
    selectedIcon_ = store->playlist_selected();
  }
}

void PlaylistItem::setIcons(const QPixmap& icon, const QPixmap& selectedIcon) {
  icon_ = icon;
  selectedIcon_ = selectedIcon;
}

void PlaylistItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index, bool viewHasFocus) {
  // The painter is shared with other rows, so its pen and font are put back at the end.
  painter->save();
  paintBackground(painter, option, index, viewHasFocus);
  const QRect& r = option.rect;
  const QRect iconRect(r.x() + 16, r.y(), 23, r.height());
  QRect textRect = r;
  // QRect::right() is the last pixel inside: for a row at x = 0 the icon covers 16 to 38, and the
  // text starts at 60.
  textRect.setLeft(iconRect.right() + 22);
  textRect.setRight(r.right() - rightMargin_);
  ThemeManager* themes = ThemeManager::instance();
  const bool selected = option.state & QStyle::State_Selected;
  drawCenteredPixmap(painter, iconRect, selected ? selectedIcon_ : icon_);
  painter->setPen(themes->color(selected ? QStringLiteral("libraryItemSelected")
                                         : QStringLiteral("libraryItem")));
  painter->setFont(themes->font(QStringLiteral("libraryItemSingleLine")));
  // Elided, not cut: in the narrow chooser "New Playlist 1" would read as
  // "New Playlist".
  const QString shown =
      painter->fontMetrics().elidedText(text_, Qt::ElideRight, std::max(0, textRect.width()));
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
  painter->restore();
}

void PlaylistItem::refresh() {
  // Looks the playlist up by the id it already holds and passes its own record to receive the
  // result.
  core2::collections_manager::instance().get_playlist(playlist_.id, playlist_, 0);
}
