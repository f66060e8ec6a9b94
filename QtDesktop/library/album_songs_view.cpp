/*
 * Builds and fills the page of one album: artwork and a graphics-scene header on top, the song
 * list below. The constructor makes the widgets and the scene; setAlbum() or setAlbumOfArtist()
 * then fetches two song collections, hands them to a new model through setSongs() and fills the
 * header through showAlbumHeader(). resizeEvent() fits the scene's items to the page width, which
 * no widget layout does for them. Selections and double clicks in the list go out again as the
 * page's own signals.
 */
#include "album_songs_view.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsLinearLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "blurred_artwork.h"
#include "bounded_image.h"
#include "double_view.h"
#include "item.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "painting.h"
#include "text_widget.h"
#include "theme_manager.h"

namespace {

QColor outskirts() {
  return ThemeManager::instance()->color(QStringLiteral("NowPlayingBackgroundOutskirts"));
}

}  // namespace

AlbumSongsView::AlbumSongsView(QWidget* parent)
    : QFrame(parent), doubleView_(qobject_cast<DoubleView*>(parent)) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("albumSongsView"));
  setStyleSheet(QStringLiteral("QFrame#albumSongsView {   border: none;   background: %1;}")
                    .arg(outskirts().name()));

  const QString labelStyle =
      QStringLiteral("TextWidget {background-color: transparent;border: none;color: %1;}")
          .arg(theme->color(QStringLiteral("albumViewHeaderText")).name());
  for (int i = 0; i < 4; ++i) {
    // Made without a parent because QGraphicsScene::addWidget() below takes only top-level
    // widgets; the proxy it returns then owns the label.
    labels_[i] = new TextWidget;
    labels_[i]->setStyleSheet(labelStyle);
    labels_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labels_[i]->setFont(theme->font(i == 0 ? QStringLiteral("albumViewHeaderTitle")
                                           : QStringLiteral("albumViewHeaderInfo")));
    labels_[i]->setFixedHeight(i == 0 ? 27 : 24);
  }

  header_ = new QGraphicsView(this);
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  header_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  header_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  header_->setFixedHeight(kHeaderHeight);
  header_->setStyleSheet(QStringLiteral("QGraphicsView {   border: none;   background-color: %1;}")
                             .arg(outskirts().name()));
  auto* scene = new QGraphicsScene(header_);
  // A fixed rectangle smaller than the view pins the scene's origin to the top left corner.
  // Otherwise it would grow with the large background item and shift what the view shows.
  scene->setSceneRect(0, 0, 1, 1);
  header_->setScene(scene);

  // The blur is baked into the background pixmap (blurred_artwork.h); the
  // item only scales and places it.
  background_ = new QGraphicsPixmapItem;
  background_->setCacheMode(QGraphicsItem::ItemCoordinateCache);
  scene->addItem(background_);

  // One pixel is enough, as resizeEvent() scales it over the whole header. Sibling items stack in
  // the order they are added, so the tint must come after the background and before the texts.
  QPixmap dot(1, 1);
  dot.fill(theme->overlayColor());
  overlay_ = new QGraphicsPixmapItem(dot);
  overlay_->setOpacity(theme->overlayOpacity());
  overlay_->setPos(0, 0);
  scene->addItem(overlay_);

  auto* texts = new QGraphicsWidget;
  auto* textLayout = new QGraphicsLinearLayout(Qt::Vertical);
  textLayout->setContentsMargins(27, 35, 5, 0);
  textLayout->setSpacing(0);
  for (TextWidget* label : labels_) {
    QGraphicsProxyWidget* proxy = scene->addWidget(label);
    // Each proxy needs an effect of its own: setting one effect on a second item takes it off the
    // first.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(3);
    shadow->setColor(QColor(0, 0, 0, 191));
    proxy->setGraphicsEffect(shadow);
    textLayout->addItem(proxy);
  }
  textLayout->addStretch(1);
  texts->setLayout(textLayout);
  scene->addItem(texts);

  artwork_ = new QLabel(this);
  artwork_->setFixedSize(kHeaderHeight, kHeaderHeight);

  auto* separator = new QWidget(this);
  separator->setStyleSheet(
      QStringLiteral("QWidget {   background-color: %2;   min-width: %1px;   max-width: %1px;}")
          .arg(1)
          .arg(theme->color(QStringLiteral("oddCell")).name()));

  songList_ = new ListViewForDoubleView(parent, kSongRowHeight);
  songList_->setParent(this);
  songList_->setMinimumHeight(kSongRowHeight);

  auto* sceneBox = new QVBoxLayout;
  sceneBox->setContentsMargins(0, 0, 0, 0);
  sceneBox->setSpacing(0);
  sceneBox->addWidget(header_);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(artwork_);
  top->addWidget(separator);
  top->addLayout(sceneBox);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(songList_);

  connect(songList_, &ListView::indexSelected, this, &AlbumSongsView::onIndexSelected);
  connect(songList_, &QAbstractItemView::doubleClicked, this, &AlbumSongsView::onDoubleClicked);
  connect(songList_, &QAbstractItemView::clicked, this, &AlbumSongsView::processListViewClick);
}

void AlbumSongsView::setSongs(core2::cached_collection_base* first,
                              core2::cached_collection_base* second, std::int64_t albumId) {
  // The page owns its model: closing the page ends its subscription to
  // the library's updates.
  model_ =
      new ListModel(ListModel::kSongKind, first, second, ListVariant::kAlbumSongs, albumId, this);
  songList_->changeModel(model_);
}

void AlbumSongsView::setAlbum(const core2::album_metadata& album) {
  core2::collections_manager& library = core2::collections_manager::instance();
  setSongs(library.songs_by_album(album.id, core2::mode_local_and_visible).release(),
           library.songs_by_album(album.id, core2::mode_hidden_sync_points).release(), album.id);
  showAlbumHeader(album);
}

// Narrows the list to one artist's songs, while the header still shows the song count held in the
// album record.
void AlbumSongsView::setAlbumOfArtist(std::int64_t artistId, const core2::album_metadata& album) {
  core2::collections_manager& library = core2::collections_manager::instance();
  setSongs(library.songs_by_album_and_artist(album.id, artistId, core2::mode_local_and_visible)
               .release(),
           library.songs_by_album_and_artist(album.id, artistId, core2::mode_hidden_sync_points)
               .release(),
           album.id);
  showAlbumHeader(album);
}

void AlbumSongsView::showAlbumHeader(const core2::album_metadata& album) {
  title = fromUtf8(album.name);
  const QSize side = artwork_->size();
  QPixmap picture = QPixmap::fromImage(loadBoundedImage(fromUtf8(album.artwork_filename), side));
  const bool hasArtwork = !picture.isNull();
  if (!hasArtwork) {
    picture = ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork.png"));
  } else {
    // Forces a real picture to the label's 200 by 200 square, even if that distorts it, so its
    // size is already final when it reaches smoothScaled(). The blank picture is scaled only
    // there.
    picture = picture.scaled(side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  const QPixmap shown = smoothScaled(picture, side);
  artwork_->setPixmap(shown);

  if (!hasArtwork) {
    // The lower bound of 1 by 1 keeps the pixmap from being null when the page has an empty size.
    QPixmap plain(size().expandedTo(QSize(1, 1)));
    plain.fill(outskirts());
    background_->setPixmap(plain);
  } else {
    background_->setPixmap(blurredArtwork(shown, outskirts(), QSize(kHeaderHeight, kHeaderHeight)));
  }

  QStringList lines;
  // Empty fields are skipped and later lines move up, so a label is not tied to a field. Artist
  // "A", album "B", year 0 and one song give "A", "B", "1 song" and a cleared fourth label.
  // Without the artist, the album name takes label 0 and its title font.
  for (const std::string& text : {album.artist_name, album.name}) {
    if (!text.empty()) lines << fromUtf8(text);
  }
  if (album.year > 1900) lines << QString::number(album.year);
  lines << QString::number(album.song_count) +
               (album.song_count == 1 ? QStringLiteral(" song") : QStringLiteral(" songs"));
  for (int i = 0; i < 4; ++i) labels_[i]->setText(i < lines.size() ? lines[i] : QString());
  update();
}

QStringList AlbumSongsView::headerLines() const {
  QStringList lines;
  for (const TextWidget* label : labels_) lines << label->text();
  return lines;
}

QPixmap AlbumSongsView::headerBackground() const { return background_->pixmap(); }

void AlbumSongsView::onIndexSelected(const QModelIndex& index) { Q_EMIT indexSelected(index); }
void AlbumSongsView::onDoubleClicked(const QModelIndex& index) { Q_EMIT doubleClicked(index); }

// Goes forward only while this page is the DoubleView's next widget. doubleView_ is null when the
// parent was no DoubleView.
void AlbumSongsView::processListViewClick() {
  if (doubleView_ != nullptr && doubleView_->nextWidget() == this) doubleView_->forward();
}

void AlbumSongsView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const int w = width();
  // 232 equals the 200-pixel artwork plus the text margins of 27 and 5; the clamp stops a narrow
  // page from asking for a negative width.
  for (TextWidget* label : labels_) label->setFixedWidth(std::max(0, w - 232));
  // Sizes the background as if it ran behind the artwork too. At w = 780 the scale is 800 / 200 =
  // 4, so a 200-pixel square becomes 800 pixels wide and high. It starts 210 pixels left of the
  // header and is raised by (800 - 200) / 2 = 300 to show its middle.
  const double s = static_cast<double>(w + 20) / artwork_->width();
  background_->setScale(s);
  background_->setPos(-210, -(static_cast<int>(artwork_->height() * s) - kHeaderHeight) / 2);
  overlay_->setScale(std::max(header_->width(), header_->height()));
}
