/*
 * Shows one recognised song and keeps its artwork up to date. Filling the view sets picture and
 * texts, subscribes to artwork reports and then reads the stored song once more; a later report
 * comes in through the view's own signal and replaces the picture. The sizes of the artwork and
 * the three lines depend on each other, so they are worked out together after each fill and
 * resize.
 */
#include "identify_mini_view.h"

#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "artworks/artwork_manager.h"
#include "bounded_image.h"
#include "gui_hand_over.h"
#include "music_library/collections_manager.h"
#include "np_artwork.h"
#include "text_widget.h"
#include "theme_manager.h"

identify_mini_view::identify_mini_view(QWidget* parent) : QFrame(parent) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("idMiniView"));
  artwork_ = new NPArtwork(this);
  setFont(theme->font(QStringLiteral("libraryItemSingleLine")));

  const QString lineStyle = QStringLiteral("QLabel{  color: %1;}")
                                .arg(theme->color(QStringLiteral("libraryItem")).name());
  title_ = new TextWidget(this);
  artist_ = new TextWidget(this);
  album_ = new TextWidget(this);
  for (TextWidget* line : {title_, artist_, album_}) {
    line->setStyleSheet(lineStyle);
    line->setFont(font());
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(46, 21, 46, 0);
  layout->setSpacing(5);
  layout->addStretch();
  layout->addWidget(artwork_, 1, Qt::AlignHCenter);
  layout->addSpacing(20);
  for (TextWidget* line : {title_, artist_, album_}) layout->addWidget(line, 0, Qt::AlignHCenter);
  layout->addStretch();

  // A queued signal copies its arguments through the meta-type system, so the type must be
  // registered, under the name the signal uses, before the first report arrives.
  static const int registered =
      qRegisterMetaType<core2::songs_artworks_t>("core2::songs_artworks_t");
  (void)registered;
  connect(this, &identify_mini_view::art_downloaded, this, &identify_mini_view::on_art_download);
}

identify_mini_view::~identify_mini_view() {
  // The gate closes first because disconnecting does not wait for a handler that is already
  // running on a worker.
  gate_.close();
  if (artConnection_.connected()) artConnection_.disconnect();
}

void identify_mini_view::fill(const core2::recognized_song_metadata& song) {
  song_ = song;
  setArtwork(song.artwork_file_name);
  title_->setText(QString::fromStdString(song.title));
  artist_->setText(QString::fromStdString(song.artist_name));
  album_->setText(QString::fromStdString(song.album_name));
  title = title_->fullText();
  // Assigning a new connection does not end the old one: without this, a second fill would leave
  // two handlers and each report would arrive twice.
  if (artConnection_.connected()) artConnection_.disconnect();
  artConnection_ = core2::artwork_manager::instance().connect_identify(
      gate_.wrap([this](int result, int tag, const core2::songs_artworks_t& list) {
        handOverToGui([&] { Q_EMIT art_downloaded(result, tag, list); });
      }));
  // An artwork assigned after the caller read the song and before the
  // connection stood was reported to nobody: the row has it by now.
  core2::recognized_song_metadata stored;
  if (song.id > 0 && core2::collections_manager::instance().get_recognized_song(song.id, stored) &&
      !stored.artwork_file_name.empty() && stored.artwork_file_name != song.artwork_file_name) {
    song_.artwork_file_name = stored.artwork_file_name;
    setArtwork(stored.artwork_file_name);
  }
  // New texts change the widest line without any resize event, so the sizes are computed again
  // here.
  layoutContents();
  update();
}

void identify_mini_view::on_art_download(int, int, core2::songs_artworks_t list) {
  // An empty report leaves the current picture in place; otherwise the first entry is shown.
  if (list.empty()) return;
  setArtwork(list.front().second.second);
}

void identify_mini_view::setArtwork(const std::string& fileName) {
  QPixmap picture;
  if (!fileName.empty())
    picture = QPixmap::fromImage(loadBoundedImage(QString::fromStdString(fileName)));
  // Covers both an empty file name and a file that yields no image.
  if (picture.isNull())
    picture = ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork_big.png"));
  artwork_->setPixmap(picture);
  update();
}

void identify_mini_view::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutContents();
}

void identify_mini_view::layoutContents() {
  // The square takes the smaller of the free height and the width without the two 46 px side
  // margins. At 500 by 600 with a 20 px title line, that is min(600 - 60 - 124, 500 - 92) =
  // min(416, 408) = 408. The lower bound of 0 keeps a tiny view from asking for a negative size.
  const int side = std::max(0, std::min(height() - 3 * title_->height() - 124, width() - 92));
  artwork_->setMaximumSize(side, side);
  // Its size hint: the layout gives a centred widget no more.
  artwork_->setArtworkSize(QSize(side, side));
  artwork_->updateGeometry();
  int widest = 0;
  for (TextWidget* line : {title_, artist_, album_})
    widest = std::max(widest, line->sizeHint().width());
  // All three lines get one width, that of the widest text but no more than the artwork: with a
  // side of 408, a widest text of 300 gives 300 and one of 500 gives 408.
  const int lineWidth = std::min(widest, side);
  for (TextWidget* line : {title_, artist_, album_}) line->setFixedWidth(lineWidth);
  update();
}
