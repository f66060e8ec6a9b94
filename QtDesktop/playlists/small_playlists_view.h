// SmallPlaylistsView: the playlist chooser, a small frameless popup next
// to the pointer that lists the playlists (the play queue included, hidden
// playlists such as the smart playlist of recently added songs left out).
// Clicking one adds the row that opened the popup (a song, or every song
// of an album or artist) at the end of that playlist, then the popup
// closes and deletes itself. Its height follows the number of playlists
// while it is open: 25 px a row, at most six rows, the rest scroll.
//
// addItemToPlaylist is the adding step itself, also used for the play
// queue.
//
// Threads: GUI thread; the library-changed callback (any thread) only
// emits libraryChanged().
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_SMALL_PLAYLISTS_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_SMALL_PLAYLISTS_VIEW_H_

#include <QFrame>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <boost/signals2/connection.hpp>
#include <cstdint>

#include "core_handler_gate.h"

class ListView;
class QAbstractItemModel;
class QAbstractItemView;

// Adds what the row `index` shows (a song, an album's or an artist's
// songs) to the playlist at `position` (negative: at the end, as the
// library counts it at the moment of the insert). False when nothing was
// added: no row item, another kind of row, or the library refused.
bool addItemToPlaylist(std::int64_t playlistId, int position, const QModelIndex& index);

class SmallPlaylistsView : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kWidth = 184;
  static constexpr int kRowHeight = 25;
  static constexpr int kVisibleRows = 6;

  // `index` is the row whose button opened the popup, `reference` the list
  // view that shows it.
  SmallPlaylistsView(const QModelIndex& index, QWidget* reference);
  ~SmallPlaylistsView() override;

  // Places the popup at `globalPos` (below and right of it), flipped left
  // or up where it would pass the reference widget's right or bottom edge.
  void moveNear(const QPoint& globalPos);
  void resetList();
  int playlistCount() const;
  ListView* list() const { return list_; }

  // Opens a chooser for `index` of `view` near `globalPos`, as the row's
  // "Add to a Playlist" button does.
  static SmallPlaylistsView* open(const QModelIndex& index, QAbstractItemView* view,
                                  const QPoint& globalPos);

 Q_SIGNALS:
  void playlistSelected(const QModelIndex& row, const QModelIndex& playlist);
  void libraryChanged();

 protected Q_SLOTS:
  void on_QListView_clicked(const QModelIndex& index);
  void adjust_size();

 private:
  void applyStyle();

  // The row that opened the popup, kept as its model and row: the model
  // may be reset or deleted while the popup is open.
  QPointer<const QAbstractItemModel> model_;
  int row_;
  int column_;
  QPointer<QWidget> reference_;
  boost::signals2::connection libraryChanged_;
  CoreHandlerGate gate_;
  ListView* list_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_SMALL_PLAYLISTS_VIEW_H_
