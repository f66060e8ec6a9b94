/*
 * Paints a library row from its RowValues in a fixed order: background, content, action buttons,
 * then the now-playing indicator. paintContent() places the artwork, icon and text and hands back
 * the indicator's slot, which paintLibraryRow() fills last and returns to its caller.
 */
#include "row_painter.h"

#include <QPainter>

#include "item.h"
#include "resources_storage.h"
#include "song_items.h"

bool rowShowsNowPlaying(const QModelIndex& index, qlonglong songId) {
  return NowPlaying::instance().showsIndicator(index, songId);
}

namespace {

// Artwork, type icon and text (with the duration when shown); returns the
// indicator's slot.
QRect paintContent(QPainter* painter, const QStyleOptionViewItem& option, const RowValues& values) {
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  const QRect r = option.rect;
  Item::drawCenteredPixmap(painter, QRect(r.left() + 15, r.top(), 90, r.height()), values.artwork);
  QRect text = r;
  // In a narrow row (a pane of a small window) the text takes the type
  // icon's room: beside the duration there was hardly any left.
  if (r.width() >= BasicItem::kNarrowRowWidth) {
    const QPixmap& icon = selected ? values.selectedTypeIcon : values.typeIcon;
    const QRect iconBox(r.left() + 130, r.top(), icon.width(), r.height());
    Item::drawCenteredPixmap(painter, iconBox, icon);
    // With a 20 px icon the text starts at 130 + 20 + 20 = 170.
    text.setLeft(iconBox.left() + icon.width() + 20);
  } else {
    text.setLeft(r.left() + 120);
  }
  // In an 800 px row at x 0, r.right() is 799, so the text ends at x 758.
  text.setRight(r.right() - 41);
  QRect indicator;
  // Whole seconds are passed on, so 59,999 ms counts as 59. Without a duration the slot stays
  // null.
  if (values.hasDuration)
    indicator = Item::drawTextLinesWithDuration(painter, text, values.lines,
                                                values.durationMs / 1000, selected);
  else
    Item::drawTextLines(painter, text, values.lines, selected, Qt::AlignLeft | Qt::AlignTop);
  painter->restore();
  return indicator;
}

// The buttons of the offered actions on a selected row.
void paintActionButtons(QPainter* painter, const QRect& rect, int actions) {
  const ResourcesStorage* store = ResourcesStorage::instance();
  const QPixmap* plain[3] = {&store->song_add_to_queue(), &store->song_add_to_playlist(),
                             &store->song_edit_metadata()};
  const QPixmap* lit[3] = {&store->song_add_to_queue_selected(),
                           &store->song_add_to_playlist_selected(),
                           &store->song_edit_metadata_selected()};
  const int pressed = BasicItem::pressedRowAction();
  for (int n = 0; n < 3; ++n) {
    if ((actions & (1 << n)) == 0) continue;
    // The pressed button falls back to its plain pixmap, which sets it off from the lit ones; with
    // -1 no button is pressed.
    const QPixmap& pixmap = pressed == n ? *plain[n] : *lit[n];
    painter->drawPixmap(BasicItem::actionButtonRect(rect, n).topLeft(), pixmap);
  }
}

}  // namespace

QRect paintLibraryRow(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, bool viewHasFocus, const RowValues& values) {
  Item::paintBackground(painter, option, index, viewHasFocus);
  const QRect indicator = paintContent(painter, option, values);
  const bool selected = option.state & QStyle::State_Selected;
  if (selected && values.actions != 0) {
    // actionButtonRect() gives a null rectangle while this flag is off, so it has to be set before
    // the buttons are drawn.
    BasicItem::setRowActionsVisible(true);
    paintActionButtons(painter, option.rect, values.actions);
  }
  // rowValues() sets nowPlaying only on rows with a duration, which have a slot; a null slot would
  // put the pixmap at the painter's origin.
  if (values.nowPlaying) {
    const ResourcesStorage* store = ResourcesStorage::instance();
    painter->drawPixmap(indicator.topLeft(), selected ? store->now_playing_indicator_highlighted()
                                                      : store->now_playing_indicator());
  }
  return indicator;
}
