// RowActionRelay: where the "Add to a Playlist" and "Edit Tags and
// Artwork" buttons of every library row end up. Each BasicItemDelegate
// forwards these two actions to the one relay after emitting its own
// signals, so the main window connects once and every list of every tab
// (library, playlists, search) gets the playlist chooser and the editor,
// whichever view made the list. The relay lives to the end of the process.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ROW_ACTION_RELAY_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ROW_ACTION_RELAY_H_

#include <QModelIndex>
#include <QObject>
#include <QPoint>

class QAbstractItemView;

class RowActionRelay : public QObject {
  Q_OBJECT

 public:
  static RowActionRelay* instance();

 Q_SIGNALS:
  // The playlist chooser for the row of `view`, near `globalPos`.
  void playlistChooserRequested(const QModelIndex& index, QAbstractItemView* view,
                                const QPoint& globalPos);
  // The tag editor for the row of `view`.
  void editMetadataRequested(const QModelIndex& index, QAbstractItemView* view);

 private:
  RowActionRelay() = default;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ROW_ACTION_RELAY_H_
