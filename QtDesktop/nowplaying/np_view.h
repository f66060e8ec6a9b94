// NPView: the main window's now-playing page: one NPMiniView filling it,
// whose requests to show the playing song's album or artist it passes on
// to the main window.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_

#include <QFrame>

#include "np_types.h"
#include "view_base.h"

class NPMiniView;

class NPView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit NPView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
  NPMiniView* miniView() const { return miniView_; }

 Q_SIGNALS:
  void showAlbumSongsRequest(album_metadata_ptr album);
  void showArtistItemsRequest(artist_metadata_ptr artist);

 public Q_SLOTS:
  void onShowArtistItemsRequest(artist_metadata_ptr artist);
  void onShowAlbumSongsRequest(album_metadata_ptr album);

 private:
  NPMiniView* miniView_;
};

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_
