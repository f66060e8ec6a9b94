// DragDropListView: the song list of the playlists tab (a playlist's songs,
// or "All songs" as a drag source). Songs are dragged out of it with a
// "harmovantaPlaylist" payload (playlist_drag.h) and dropped onto it. The
// list edits nothing itself: a drop from another list is reported as
// indexDropped (insert these songs at this row), a drop onto itself as
// indexSelfDropped (the owner swaps the two songs), and Delete or
// Backspace as one removePlaylistSongRequested per selected row.
//
// handleDrop is the whole drop step, public so that a drop can be driven
// without a drag: Qt's offscreen platform runs no QDrag, and a synthetic
// drop event has no source widget.
//
// `endRow` points at the row a drop below the last row reports; the owner
// keeps the int alive as long as the list.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_DRAG_DROP_LIST_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_DRAG_DROP_LIST_VIEW_H_

#include <QList>
#include <QPoint>

#include "list_view.h"

class QMimeData;

class DragDropListView : public ListViewForDoubleView {
  Q_OBJECT

 public:
  DragDropListView(int* endRow, QWidget* parent, int rowHeight);

  // Reads a drop of `mime` at `pos` (viewport coordinates); `fromSelf`
  // when the drag started in this list. Data of another type, or a
  // payload without one whole record, does nothing.
  void handleDrop(const QMimeData* mime, bool fromSelf, const QPoint& pos);

 Q_SIGNALS:
  void indexDropped(QList<int> songIds, int row);
  void indexSelfDropped(int sourceRow, int row);
  void removePlaylistSongRequested(int row);

 public Q_SLOTS:
  void onRemoveSongRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QPoint pressPosition_;
  int* endRow_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_DRAG_DROP_LIST_VIEW_H_
