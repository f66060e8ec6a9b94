// The one painter of the library rows (songs, albums, artists, genres, the
// Everything rows, the identify history): artwork, type icon, text lines,
// the duration with the now-playing indicator for songs, and the action
// buttons of a selected row. It paints plain values, which rowValues()
// reads from a row's roles (row_item_source.h), so any reader of the
// roles draws the same row.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ROW_PAINTER_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ROW_PAINTER_H_

#include <QModelIndex>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QVariant>

#include "row_item_source.h"

class QPainter;

// What a library row shows.
struct RowValues {
  QPixmap artwork;
  QPixmap typeIcon;
  QPixmap selectedTypeIcon;
  QStringList lines;
  bool hasDuration = false;  // a song row: the duration and the indicator slot
  int durationMs = 0;
  bool nowPlaying = false;  // the indicator in its slot
  int actions = 0;          // bit n: button n on a selected row (RowAction)
};

// Whether the song row `index` of the song `songId` shows the now-playing
// indicator (asked of NowPlaying).
bool rowShowsNowPlaying(const QModelIndex& index, qlonglong songId);

// The values of the row `index` whose role values `role(int)` answers (a
// model's data() or a row item's roleData()).
template <typename RoleReader>
RowValues rowValues(const RoleReader& role, const QModelIndex& index) {
  RowValues values;
  values.artwork = role(kArtworkRole).template value<QPixmap>();
  values.typeIcon = role(kTypeIconRole).template value<QPixmap>();
  values.selectedTypeIcon = role(kSelectedTypeIconRole).template value<QPixmap>();
  values.lines = role(kLinesRole).toStringList();
  const QVariant duration = role(kDurationRole);
  values.hasDuration = duration.isValid();
  values.durationMs = duration.toInt();
  values.actions = role(kActionsRole).toInt();
  if (values.hasDuration) values.nowPlaying = rowShowsNowPlaying(index, role(kIdRole).toLongLong());
  return values;
}

// Paints the row `values` into option.rect: the background, the content,
// the buttons of a selected row that offers any (marking them visible, see
// BasicItem::rowActionsVisible) and the indicator. Returns the indicator's
// slot, null for a row with no duration.
QRect paintLibraryRow(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, bool viewHasFocus, const RowValues& values);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ROW_PAINTER_H_
