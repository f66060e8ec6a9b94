/*
 * Shows the current song as a centred picture with title, artist and album rows beneath, over a
 * backdrop made from the artwork or, without any, from a radial gradient. NPBase's broadcast
 * drives onUpdateTrackInfo, which chooses the backdrop, fills the rows and then calls
 * layoutContents to place everything by hand. A resize repeats the placing with the texts already
 * set. Clicks on the artist or album row look up the record of NPBase's current song and pass it
 * on as a signal.
 */
#include "np_mini_view.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "blurred_artwork.h"
#include "music_library/collections_manager.h"
#include "np_artwork.h"
#include "np_base.h"
#include "song_info_button.h"
#include "theme_manager.h"

namespace {

QPixmap themePixmap(const char* name) {
  return ThemeManager::instance()->pixmap(QLatin1String(name));
}

}  // namespace

NPMiniView::NPMiniView(QWidget* parent) : QFrame(parent) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("npMiniView"));
  setStyleSheet(QStringLiteral("QFrame#npMiniView {   border: none;   background: %1;}")
                    .arg(theme->color(QStringLiteral("evenCell")).name()));

  // Siblings created later are stacked higher, so this order puts the backdrop at the bottom, then
  // the overlay, the artwork and the text panel.
  background_ = new QLabel(this);
  background_->setScaledContents(true);
  overlay_ = new QLabel(this);
  overlay_->setScaledContents(true);
  overlay_->move(0, 0);
  // A single pixel is enough: scaled contents stretch it over the whole label, and the opacity
  // effect makes it translucent.
  QPixmap dot(1, 1);
  dot.fill(theme->overlayColor());
  overlay_->setPixmap(dot);
  auto* opacity = new QGraphicsOpacityEffect(overlay_);
  opacity->setOpacity(theme->overlayOpacity());
  overlay_->setGraphicsEffect(opacity);

  artwork_ = new NPArtwork(this);
  artwork_->setArtworkSize(size());
  shadow_ = new QGraphicsDropShadowEffect(artwork_);
  shadow_->setOffset(0, 0);
  shadow_->setBlurRadius(10);
  shadow_->setColor(Qt::black);
  artwork_->setGraphicsEffect(shadow_);

  panel_ = new QWidget(this);
  const QString unknown = QStringLiteral("Unknown");
  title_ = new SongInfoButton(themePixmap("np_song_icon.png"), unknown, false, panel_);
  artist_ = new SongInfoButton(themePixmap("np_artist_icon.png"), unknown, true, panel_);
  album_ = new SongInfoButton(themePixmap("np_album_icon.png"), unknown, true, panel_);
  artistPlaceholder_ =
      new SongInfoButton(themePixmap("np_artist_icon.png"), QString(), false, panel_);
  albumPlaceholder_ =
      new SongInfoButton(themePixmap("np_album_icon.png"), QString(), false, panel_);
  artistPlaceholder_->hide();
  albumPlaceholder_->hide();

  auto* rows = new QVBoxLayout(panel_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // These 25 pixels are the same 25 that layoutContents adds to the panel's height; change both
  // together.
  rows->addSpacerItem(new QSpacerItem(0, 25, QSizePolicy::Fixed, QSizePolicy::Minimum));
  for (SongInfoButton* row : {title_, artist_, album_, artistPlaceholder_, albumPlaceholder_})
    rows->addWidget(row, 0, Qt::AlignHCenter | Qt::AlignTop);
  rows->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));

  connect(artist_, &SongInfoButton::clicked, this, &NPMiniView::showArtistItems);
  connect(album_, &SongInfoButton::clicked, this, &NPMiniView::showAlbumSongs);
  connect(NPBase::instance(), &NPBase::track_info_changed, this, &NPMiniView::onUpdateTrackInfo);
}

void NPMiniView::onUpdateTrackInfo(core2::song_metadata song, QPixmap artwork) {
  ThemeManager* theme = ThemeManager::instance();
  const QString titleText = QString::fromUtf8(song.title.c_str());
  const QString artistText = QString::fromUtf8(song.artist_name.c_str());
  const QString albumText = QString::fromUtf8(song.album_name.c_str());
  artwork_->setPixmap(artwork.isNull() ? themePixmap("blank_artwork_big.png") : artwork);

  const QColor outskirts = theme->color(QStringLiteral("NowPlayingBackgroundOutskirts"));
  gradient_ = artwork.isNull();
  if (gradient_) {
    // A view not yet laid out may have an empty size, and QPainter can't paint on an empty pixmap,
    // so each side is at least 1.
    const QSize area = size().expandedTo(QSize(1, 1));
    QPixmap picture(area);
    QPainter painter(&picture);
    const QRect all(QPoint(0, 0), area);
    QRadialGradient gradient(all.center(), std::min(area.width(), area.height()) / 2);
    gradient.setColorAt(0, theme->color(QStringLiteral("NowPlayingBackgroundCenter")));
    gradient.setColorAt(1, outskirts);
    painter.fillRect(all, gradient);
    painter.end();
    // fitBackground leaves the label with a fixed size, which would override the geometry set
    // below, so both limits are lifted first.
    background_->setMinimumSize(0, 0);
    background_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    background_->setGeometry(rect());
    background_->setPixmap(picture);
    overlay_->hide();
    artwork_->setFramed(false);
    shadow_->setEnabled(false);
  } else {
    background_->setFixedSize(200, 200);
    background_->setPixmap(blurredArtwork(artwork, QColor(outskirts.name())));
    // Replaces the 200 by 200 size set above with a square that covers the view; the label then
    // stretches the blurred picture to it.
    fitBackground();
    overlay_->hide();
    artwork_->setFramed(true);
    shadow_->setEnabled(true);
  }

  title_->setText(titleText);
  artist_->setText(artistText);
  album_->setText(albumText);
  // Of each row and its placeholder exactly one is visible, so the panel keeps three rows and
  // layoutContents can count on 3 * h.
  artist_->setVisible(!artistText.isEmpty());
  artistPlaceholder_->setVisible(artistText.isEmpty());
  album_->setVisible(!albumText.isEmpty());
  albumPlaceholder_->setVisible(albumText.isEmpty());
  // Must follow the setText calls, since the row widths are measured from the new texts.
  layoutContents(size());
}

void NPMiniView::layoutContents(const QSize& area) {
  const int a = SongInfoButton::preferredWidth(title_->text());
  const int b = SongInfoButton::preferredWidth(artist_->text());
  const int c = SongInfoButton::preferredWidth(album_->text());
  const int h = title_->height();
  const int w = area.width();
  const int hh = area.height();
  // The picture is a square that leaves 50 pixels of width free and, in height, three rows plus
  // 75. In a 400 by 600 pane with rows 30 high, that is min(1000, 350, 435) = 350. A pane too
  // small for any picture gives 0 instead of a negative size.
  const int d = std::max(0, std::min(1000, std::min(w - 50, hh - (3 * h + 75))));
  // The texts may be wider than the artwork (a short pane gives a small
  // one): they take the pane's width, not the picture's.
  int f = std::min(std::max({a, b, c}), std::max(d, w - 50));
  if (f <= 0) f = 0;
  artwork_->setFixedSize(d, d);
  artwork_->setArtworkSize(QSize(d, d));
  for (SongInfoButton* row : {title_, artist_, album_}) row->setFixedWidth(f);
  panel_->setFixedWidth(f);
  panel_->setFixedHeight(3 * h + 25);
  // Picture and panel are centred as one block. In the same example y is (600 - 115 - 350) / 2 =
  // 67, so the panel starts at 417.
  const int y = (hh - (3 * h + 25) - d) / 2;
  artwork_->move((w - d) / 2, y);
  panel_->move((w - f) / 2, y + d);
  // Painted with the next paint of the window, never here and now: a burst
  // of track changes is drawn once.
  update();
}

void NPMiniView::fitBackground() {
  // The square is 40 pixels larger than the view's longer side and centred, so it overhangs every
  // edge by at least 20. A 400 by 600 view gets a side of 640, moved to (-120, -20).
  const int side = std::max(width() + 40, height() + 40);
  background_->setFixedSize(side, side);
  background_->move(-(side - width()) / 2, -(side - height()) / 2);
  overlay_->setFixedSize(width(), height());
}

void NPMiniView::resizeEvent(QResizeEvent* event) {
  layoutContents(event->size());
  QFrame::resizeEvent(event);
  fitBackground();
}

void NPMiniView::showArtistItems() {
  const std::int64_t id = NPBase::instance()->currentSong().artist_id;
  // A negative id ends the click without a query or a signal. The id is read at the moment of the
  // click, as the view keeps no copy of the song.
  if (id < 0) return;
  artist_metadata_ptr artist(new core2::artist_metadata);
  core2::collections_manager::instance().get_artist(id, *artist);
  Q_EMIT showArtistItemsRequested(artist);
}

void NPMiniView::showAlbumSongs() {
  const std::int64_t id = NPBase::instance()->currentSong().album_id;
  if (id < 0) return;
  album_metadata_ptr album(new core2::album_metadata);
  // Filled in before the signal goes out, so receivers need no query of their own for the album
  // record.
  core2::collections_manager::instance().get_album(id, *album);
  Q_EMIT showAlbumSongsRequested(album);
}
