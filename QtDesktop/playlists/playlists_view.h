// PlaylistsView: the playlists tab. A PlaylistsNavigationBar above a
// DoubleView whose first view lists every playlist (the play queue and the
// smart playlist of recently added songs among them); selecting one shows
// its songs in the right pane as a DragDropListView. From there the user
// creates, deletes and renames playlists, adds songs by dragging them from
// an "All songs" list, removes songs, swaps two songs by dropping one on
// the other, and plays a playlist from a song, which opens "Now Playing"
// beside it. A choice the player drops (while its core's lock is held
// elsewhere) changes nothing here: the playlist is not marked as playing
// and no page opens for the song that still plays.
//
// The view has four modes, by what the two panes show:
//   0  the playlist list | the open playlist (or an empty list)
//   1  a playlist        | "Now Playing" or the tag editor
//   2  "Now Playing"     | an album's or an artist's page
//   3  a playlist        | "All songs" (the add-songs mode)
// and shows, hides and connects the bar's four buttons per mode.
//
// Every edit goes straight to the library facade; the lists show it once
// the library's change notification has refreshed their collections.
// Rows are turned into playlist positions through their collection, so a
// list that shows this device's songs before the others' edits and plays
// the song the user sees.
//
// The shell connects searchClearRequested() to the search field and
// playingModelChanged() to the window's playing model.
//
// Threads: GUI thread only; the player's notifications reach it through
// PlayerChanges.
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_

#include <QFrame>
#include <QList>
#include <QMetaObject>
#include <QModelIndex>
#include <QString>
#include <QVector>
#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "fuzzy/search_result.h"
#include "np_types.h"
#include "view_base.h"

class DoubleView;
class DragDropListView;
class ListModel;
class ListView;
class PlaylistsNavigationBar;
class QAbstractItemModel;
class QAbstractItemView;

class PlaylistsView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit PlaylistsView(QWidget* parent = nullptr);
  ~PlaylistsView() override;

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  // Retitles the open playlist after an inline rename.
  void setCurrentPlaylistTitle(const QString& name);
  // Opens the tag editor for `index` beside the playlist.
  void editMetadata(const QModelIndex& index, QWidget* source);

  int mode() const { return mode_; }
  int openPlaylistId() const { return openPlaylistId_; }
  int openPlaylistSongCount() const { return openSongCount_; }
  bool isEditable() const { return editable_; }
  bool isDeletable() const { return deletable_; }
  PlaylistsNavigationBar* navigationBar() const { return bar_; }
  DoubleView* doubleView() const { return doubleView_; }
  // The lists in the two panes; null when a pane holds something else.
  ListView* leftList() const;
  ListView* rightList() const;
  DragDropListView* leftSongList() const;
  DragDropListView* rightSongList() const;

 Q_SIGNALS:
  void show_first();
  // A mode change asks the search field to clear itself.
  void searchClearRequested();
  // Playback started from a row of `model`.
  void playingModelChanged(QAbstractItemModel* model);
  // A playlist opened on the right: `playQueue` tells whether it is the
  // play queue (the bottom bar's toggle follows).
  void playlistOpened(bool playQueue);

 public Q_SLOTS:
  void back();
  void home();
  void onCreatePlaylist();
  void onDeletePlaylist();
  void onIndexDropped(QList<int> songIds, int row);
  void onIndexSelfDropped(int sourceRow, int row);
  void apply_search(boost::shared_ptr<core2::search_result_t> result,
                    boost::shared_ptr<core2::search_result_by_type_t> byType);
  void open_play_queue();

 protected Q_SLOTS:
  void onPlaylistSelected(const QModelIndex& index);
  void onPlaylistSongSelected(const QModelIndex& index);
  void onAddSongs();
  void onRemoveSong(int row);
  // Repaints the panes, whose rows mark the song that plays.
  void repaintPlayingMark();
  void onShowFirst();
  void npMiniView_showAlbumSongs(album_metadata_ptr album);
  void npMiniView_showArtistItems(artist_metadata_ptr artist);
  void npMiniView_onArtistItemSelected(const QModelIndex& index);
  void npMiniView_onArtistItemDoubleClicked(const QModelIndex& index);
  void playAlbumSong(const QModelIndex& index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setMode(int mode);
  void clearNavigationActions();
  void setNavigationActionsVisible(bool leftAdd, bool leftRemove, bool rightAdd, bool rightRemove);
  void clearRightPane();
  // Puts the playlist list's highlight on the open playlist's row, without
  // opening it again, whenever the rows change under it: a rename re-sorts
  // them, and a reset (a playlist added or deleted, a search applied or
  // cleared) clears the highlight.
  void keepOpenPlaylistHighlighted();
  void showNowPlaying(QWidget* source);
  // The playlist position of `row` of a playlist's song list; -1 when the
  // row shows no entry.
  int positionOfRow(const ListModel* model, int row) const;

  ListView* playlists_;
  int openPlaylistId_ = 0;
  // A playlist opened from the list stands in the right pane: its row
  // keeps the highlight.
  bool highlightOpenPlaylist_ = false;
  // Set while keepOpenPlaylistHighlighted moves the highlight.
  bool movingHighlight_ = false;
  int mode_ = 0;
  bool editable_ = false;
  bool deletable_ = false;
  PlaylistsNavigationBar* bar_;
  DoubleView* doubleView_;
  int openSongCount_ = 0;
  bool firstShow_ = true;
  QVector<QMetaObject::Connection> actions_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_
