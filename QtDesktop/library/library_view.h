// LibraryView: the body of the library tab. A navigation bar above a
// DoubleView whose first view is the home list (LibraryCategoryList);
// picking an entry fills the right pane with the matching list, picking a
// row opens the next level (an artist's albums, an album's songs, a
// genre's songs), and double-clicking a song plays the collection that
// holds it from that row and opens a "Now Playing" page beside the list.
// A choice the player drops (while its core's lock is held elsewhere)
// changes nothing here: the list is not marked as playing and no page
// opens for the song that still plays.
//
// While a typed search may miss hits because the search index is still
// being built, a line above the lists says so (showIndexingNotice, driven
// by the search field).
//
// The view owns five models for its life (Everything, songs, artists,
// albums, genres). Every page it opens owns the model of its list, so a
// page dropped by the DoubleView takes its model and the model's
// subscription to the library's updates with it.
//
// Threads: GUI thread only (the player's notifications arrive through
// PlayerChanges).
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_VIEW_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_VIEW_H_

#include <QFrame>
#include <QModelIndex>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>

#include "fuzzy/search_result.h"
#include "music_library/metadata.h"
#include "np_types.h"
#include "view_base.h"

class DoubleView;
class EverythingModel;
class LibraryCategoryList;
class ListModel;
class ListViewForDoubleView;
class NavigationBar;
class QLabel;
class QAbstractItemModel;

class LibraryView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit LibraryView(QWidget* parent = nullptr);
  ~LibraryView() override;

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  void editMetadata(const QModelIndex& index, QWidget* source);
  void showAlbumFromNowPlaying(album_metadata_ptr album);
  void showArtistFromNowPlaying(artist_metadata_ptr artist);
  void playAllSongs();

  EverythingModel* everythingModel() const { return everything_; }
  ListModel* songsModel() const { return songs_; }
  ListModel* artistsModel() const { return artists_; }
  ListModel* albumsModel() const { return albums_; }
  ListModel* genresModel() const { return genres_; }
  DoubleView* doubleView() const { return doubleView_; }
  LibraryCategoryList* homeList() const { return homeList_; }
  NavigationBar* navigationBar() const { return navigationBar_; }
  QLabel* indexingNotice() const { return indexingNotice_; }

  // The line shown while a search may be incomplete.
  static QString indexingNoticeText();

  // The model playback was last started from; tells the main window.
  // Replaceable so the view can be tested without one.
  static void setPlayingModelSink(std::function<void(QAbstractItemModel*)> sink);

 Q_SIGNALS:
  void search_executed(boost::shared_ptr<core2::search_result_t> hits,
                       boost::shared_ptr<core2::search_result_by_type_t> byKind);

 public Q_SLOTS:
  void onEverythingSelected();
  void onSongsSelected();
  void onArtistsSelected();
  void onAlbumsSelected();
  void onGenresSelected();
  void onEverythingItemSelected(const QModelIndex& index);
  void onEverythingItemSelected2(const QModelIndex& index);
  void onSongSelected(const QModelIndex& index);
  void onArtistSelected(const QModelIndex& index);
  void onAlbumSelected(const QModelIndex& index);
  void onGenreSelected(const QModelIndex& index);
  void onArtistItemSelected(const QModelIndex& index);
  void onArtistItemDoubleClicked(const QModelIndex& index);
  void onAlbumSongSelected(const QModelIndex& index);
  void onGenreSongSelected(const QModelIndex& index);
  void npMiniView_showAlbumSongs(album_metadata_ptr album);
  void npMiniView_showArtistItems(artist_metadata_ptr artist);
  void npMiniView_onArtistItemSelected(const QModelIndex& index);
  void npMiniView_onArtistItemDoubleClicked(const QModelIndex& index);
  void playAlbumSong(const QModelIndex& index);
  void apply_search(boost::shared_ptr<core2::search_result_t> hits,
                    boost::shared_ptr<core2::search_result_by_type_t> byKind);
  void showIndexingNotice(bool shown);
  // Repaints the panes, whose rows mark the song that plays.
  void repaintPlayingMark();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A list page over `model` (which it takes), titled `title`.
  ListViewForDoubleView* makeList(QAbstractItemModel* model, const QString& title, bool basicRows,
                                  bool mouseTracking);
  void openAlbum(const core2::album_metadata& album, QWidget* source);
  void openAlbumOfArtist(std::int64_t artistId, const core2::album_metadata& album,
                         QWidget* source);
  // The artist page; `fromNowPlaying` connects its rows to the
  // "Now Playing" branch.
  void openArtist(const core2::artist_metadata& artist, QWidget* source,
                  bool fromNowPlaying = false);
  void openGenre(const core2::genre_metadata& genre, QWidget* source);
  void showNowPlaying(QWidget* source);
  // Artist page rows; `fromNowPlaying` as for openArtist.
  void artistItemSelected(const QModelIndex& index, bool fromNowPlaying);
  // Plays the row's collection from the row and records its model; false,
  // with nothing recorded, when the player dropped the choice.
  bool playIndex(const QModelIndex& index);
  void setPlayingModel(QAbstractItemModel* model);
  QWidget* senderWidget() const;

  NavigationBar* navigationBar_;
  QLabel* indexingNotice_;
  DoubleView* doubleView_;
  LibraryCategoryList* homeList_;
  EverythingModel* everything_;
  ListModel* songs_;
  ListModel* artists_;
  ListModel* albums_;
  ListModel* genres_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_VIEW_H_
