// NPMiniView: the song the player plays: a large artwork over a background
// made from it (blurred), or over a radial gradient when the song has no
// artwork, and the title, artist and album rows under it. Clicking the
// artist or album row asks for that artist's or album's page. Every
// instance follows NPBase's track_info_changed; a view made while a song
// plays shows "Unknown" until the next change.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_MINI_VIEW_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_MINI_VIEW_H_

#include <QFrame>
#include <QPixmap>
#include <QSize>

#include "music_library/metadata.h"
#include "np_types.h"
#include "view_base.h"

class NPArtwork;
class QGraphicsDropShadowEffect;
class QLabel;
class SongInfoButton;

class NPMiniView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit NPMiniView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  NPArtwork* artwork() const { return artwork_; }
  QLabel* background() const { return background_; }
  QLabel* overlay() const { return overlay_; }
  SongInfoButton* titleRow() const { return title_; }
  SongInfoButton* artistRow() const { return artist_; }
  SongInfoButton* albumRow() const { return album_; }
  // Whether the last update drew the gradient (no artwork).
  bool showsGradient() const { return gradient_; }

 Q_SIGNALS:
  void showArtistItemsRequested(artist_metadata_ptr artist);
  void showAlbumSongsRequested(album_metadata_ptr album);

 public Q_SLOTS:
  void onUpdateTrackInfo(core2::song_metadata song, QPixmap artwork);
  void showArtistItems();
  void showAlbumSongs();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutContents(const QSize& size);
  void fitBackground();

  NPArtwork* artwork_;
  QGraphicsDropShadowEffect* shadow_;
  SongInfoButton* title_;
  SongInfoButton* artist_;
  SongInfoButton* album_;
  SongInfoButton* artistPlaceholder_;
  SongInfoButton* albumPlaceholder_;
  QWidget* panel_;
  QLabel* background_;
  QLabel* overlay_;
  bool gradient_ = false;
};

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_MINI_VIEW_H_
