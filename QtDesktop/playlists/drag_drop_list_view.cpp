/*
 * Carries songs between lists as encoded row and id records. A left press stores its position, a
 * long enough move packs the selected rows into a drag, and a drop is decoded in handleDrop, which
 * ends in a signal instead of a model change. Removal by key or by slot likewise only emits row
 * numbers.
 */
#include "drag_drop_list_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "item.h"
#include "list_model.h"
#include "playlist_drag.h"
#include "song_items.h"
#include "theme_manager.h"

DragDropListView::DragDropListView(int* endRow, QWidget* parent, int rowHeight)
    : ListViewForDoubleView(parent, rowHeight), endRow_(endRow) {
  setAcceptDrops(true);
  setDragEnabled(true);
  setDropIndicatorShown(true);
  setFocusPolicy(Qt::ClickFocus);
}

void DragDropListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressPosition_ = event->pos();
  QAbstractItemView::mousePressEvent(event);
}

void DragDropListView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Until the pointer has travelled the platform's drag distance, the move is swallowed, so a
  // slightly shaky click starts no drag.
  if ((event->pos() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
  if (!indexAt(event->pos()).isValid()) return;
  const QModelIndexList selected =
      selectionModel() != nullptr ? selectionModel()->selectedIndexes() : QModelIndexList();
  if (!selected.isEmpty()) {
    QVector<PlaylistDragRecord> records;
    QPixmap pixmap;
    for (const QModelIndex& index : selected) {
      const std::shared_ptr<Item> item = itemAt(index);
      auto* song = dynamic_cast<SongItem*>(item.get());
      // Rows that hold no SongItem are left out. If that leaves no records the drag still runs,
      // but handleDrop ignores its empty payload.
      if (song == nullptr) continue;
      if (pixmap.isNull()) pixmap = song->artwork();
      PlaylistDragRecord record;
      record.row = index.row();
      // Keeps the low 32 bits; an id with bit 31 set travels as a negative number, 0x80000005 as
      // -2147483643.
      record.songId = static_cast<std::int32_t>(static_cast<std::uint32_t>(song->song().id));
      records.append(record);
    }
    if (pixmap.isNull())
      pixmap = ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork.png"));
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kPlaylistDragMimeType), encodePlaylistDrag(records));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    // Blocks in a nested event loop until the drag ends, so a drop onto this same list is handled
    // before exec returns.
    drag->exec(Qt::MoveAction);
  }
  QListView::mouseMoveEvent(event);
}

void DragDropListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) onRemoveSongRequested();
  ListView::keyPressEvent(event);
}

// Accepts any payload type; handleDrop checks the format when the drop comes.
void DragDropListView::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void DragDropListView::dragMoveEvent(QDragMoveEvent*) {}

void DragDropListView::dropEvent(QDropEvent* event) {
  handleDrop(event->mimeData(), event->source() == this, event->pos());
}

void DragDropListView::handleDrop(const QMimeData* mime, bool fromSelf, const QPoint& pos) {
  const QString format = QString::fromLatin1(kPlaylistDragMimeType);
  if (mime == nullptr || !mime->hasFormat(format)) return;
  const QVector<PlaylistDragRecord> records = decodePlaylistDrag(mime->data(format));
  if (records.isEmpty()) return;
  int row = indexAt(pos).row();
  // No row lies under the pointer. The owner's int is read at drop time, so its later changes
  // count; without a pointer the row stays -1.
  if (row == -1) row = endRow_ != nullptr ? *endRow_ : -1;
  if (fromSelf) {
    // Only the first record counts here, even when several rows were dragged.
    Q_EMIT indexSelfDropped(records.first().row, row);
    return;
  }
  QList<int> songIds;
  for (const PlaylistDragRecord& record : records) songIds.append(record.songId);
  Q_EMIT indexDropped(songIds, row);
}

void DragDropListView::onRemoveSongRequested() {
  for (const QModelIndex& index : selectedIndexes())
    Q_EMIT removePlaylistSongRequested(index.row());
}
