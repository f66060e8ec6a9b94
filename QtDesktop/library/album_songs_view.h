// AlbumSongsView: the page of one album in the library tab: a 200-pixel
// header (the artwork, the blurred artwork behind the artist, album, year
// and song count) above the album's numbered song list. Created for one
// album and never switched to another; the DoubleView that shows it
// deletes it, and the song list's model with it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_ALBUM_SONGS_VIEW_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_ALBUM_SONGS_VIEW_H_

#include <QFrame>
#include <QModelIndex>
#include <QPixmap>
#include <cstdint>

#include "music_library/cached_collection.h"
#include "music_library/metadata.h"
#include "view_base.h"

class DoubleView;
class ListModel;
class ListViewForDoubleView;
class QGraphicsPixmapItem;
class QGraphicsView;
class QLabel;
class TextWidget;

class AlbumSongsView : public QFrame, public view_base {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 200;
  static constexpr int kSongRowHeight = 40;

  // `parent` is the DoubleView the page opens in.
  explicit AlbumSongsView(QWidget* parent);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  void setAlbum(const core2::album_metadata& album);
  void setAlbumOfArtist(std::int64_t artistId, const core2::album_metadata& album);
  void showAlbumHeader(const core2::album_metadata& album);

  ListViewForDoubleView* songList() const { return songList_; }
  ListModel* model() const { return model_; }
  // The header's text lines as shown (label 0 first).
  QStringList headerLines() const;
  // The blurred header background as rendered for the album.
  QPixmap headerBackground() const;
  QLabel* artworkLabel() const { return artwork_; }

 Q_SIGNALS:
  void indexSelected(const QModelIndex& index);
  void doubleClicked(const QModelIndex& index);

 public Q_SLOTS:
  void onIndexSelected(const QModelIndex& index);
  void onDoubleClicked(const QModelIndex& index);
  void processListViewClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Gives the song list a model of its own over `first` and `second`.
  void setSongs(core2::cached_collection_base* first, core2::cached_collection_base* second,
                std::int64_t albumId);

  DoubleView* doubleView_;
  QLabel* artwork_;
  ListViewForDoubleView* songList_;
  ListModel* model_ = nullptr;
  QGraphicsView* header_;
  QGraphicsPixmapItem* background_;
  QGraphicsPixmapItem* overlay_;
  TextWidget* labels_[4];
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_ALBUM_SONGS_VIEW_H_
