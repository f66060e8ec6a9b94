#include "progress_slider.h"

#include <QBitmap>
#include <QMetaType>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "gui_hand_over.h"
#include "music_player/music_player.h"
#include "player_changes.h"
#include "synchronization/synchronization_manager.h"
#include "theme_manager.h"

namespace {

// The argument types of the queued download progress, under the names the
// signal and the slot are declared with. size_t and int64_t are 64 bits
// wide here: registering them as anything narrower would cut the sizes.
void registerProgressTypes() {
  static const bool registered = [] {
    qRegisterMetaType<int64_t>("int64_t");
    qRegisterMetaType<size_t>("size_t");
    return true;
  }();
  (void)registered;
}

QPixmap doubledThemeStripe(const char* name) {
  return ProgressSlider::makeDoubledStripe(
      QPixmap(ThemeManager::instance()->imagePath(QString::fromLatin1(name))));
}

// The doubled pixmap's left half: the stripe image's own size.
QRect sourceWindow(const QPixmap& doubled) {
  return QRect(0, 0, doubled.width() / 2, doubled.height());
}

}  // namespace

ProgressSlider::ProgressSlider(QWidget* parent)
    : Slider(parent),
      leftStripe_(doubledThemeStripe("progress_filling_striped.png")),
      rightStripe_(doubledThemeStripe("progress_filling_striped_right.png")),
      leftWindow_(sourceWindow(leftStripe_)),
      rightWindow_(sourceWindow(rightStripe_)) {
  setObjectName(QStringLiteral("progressSlider"));
  setStretchable(kMinimumWidth);
  setOrientation(Qt::Horizontal);
  subscription_ = core2::synchronization_manager::instance().connect_stream_progress(
      gate_.wrap([this](std::int64_t song, unsigned total, unsigned received) {
        handOverToGui([&] { Q_EMIT downloadProgressChanged(song, total, received); });
      }));
  registerProgressTypes();
  // Connected by signature, so the queued call copies the arguments as
  // the registered types above.
  connect(this, SIGNAL(downloadProgressChanged(int64_t, size_t, size_t)), this,
          SLOT(onDownloadProgressChanged(int64_t, size_t, size_t)));
  connect(new PlayerChanges(this), &PlayerChanges::changed, this,
          &ProgressSlider::onPlayerStateChanged);
  if (core2::music_player::instance().is_playing()) wake();
}

ProgressSlider::~ProgressSlider() {
  gate_.close();
  subscription_.disconnect();
  timer_.stop();
}

void ProgressSlider::onPlayerStateChanged() {
  // A pause (the user's, the end of the list or a sound output that died)
  // shows where the sound stopped, and a song changed while paused (Next,
  // Previous) its own start and length: the ticks take the position only
  // while the player plays, and an output that took seconds of sound at
  // once may have died before the first of them.
  if (!core2::music_player::instance().is_playing()) updatePosition();
  wake();
}

void ProgressSlider::wake() {
  if (!timer_.isActive()) timer_.start(kTickMs, this);
}

QPixmap ProgressSlider::makeDoubledStripe(const QPixmap& image) {
  if (image.isNull()) return QPixmap();
  QPixmap doubled(image.width() * 2, image.height());
  doubled.fill(Qt::transparent);
  {
    QPainter painter(&doubled);
    painter.drawPixmap(0, 0, image);
    painter.drawPixmap(image.width(), 0, image);
  }
  const QBitmap mask = image.mask();
  if (!mask.isNull()) {
    doubled.setMask(
        QBitmap(mask.scaled(doubled.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  }
  return doubled;
}

void ProgressSlider::drawStripeTiles(QPainter* painter, const QRect& area, int startX,
                                     const QPixmap& pixmap, const QRect& window) {
  const int w = window.width();
  if (pixmap.isNull() || w <= 0) return;
  const int end = area.x() + area.width();
  for (int x = std::max(startX, 0); x < end;) {
    const int tileStart = x / w * w;
    const int offset = x - tileStart;
    const int width = std::min(tileStart + w, end) - x;
    painter->drawPixmap(QPoint(x, area.y()), pixmap,
                        QRect(window.x() + offset, window.y(), width, window.height()));
    x += width;
  }
}

void ProgressSlider::trackCurrentSong() {
  trackedId_ = core2::music_player::instance().current_song().id;
}

void ProgressSlider::advanceStripes() {
  for (QRect* window : {&leftWindow_, &rightWindow_}) {
    if (window->width() <= 0) continue;
    window->moveLeft((window->left() + 1) % window->width());
  }
}

void ProgressSlider::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    Slider::timerEvent(event);
    return;
  }
  core2::music_player& player = core2::music_player::instance();
  if (!isVisible()) {
    if (!player.is_playing() && !animating_) timer_.stop();
    return;
  }
  bool repaint = false;
  const std::int64_t song = player.current_song().id;
  if (song != trackedId_) {
    trackedId_ = song;
    fraction_ = 1.0;
    animating_ = false;
    repaint = true;
  }
  if (animating_) {
    advanceStripes();
    repaint = true;
  }
  const bool playing = player.is_playing();
  if (playing && !isMouseDown()) {
    updatePosition();
    update();
  } else if (repaint) {
    update();
  }
  // Nothing moves until the player plays again (its notification wakes
  // the bar) or stripes come.
  if (!playing && !animating_) timer_.stop();
}

void ProgressSlider::updatePosition() {
  if (isMouseDown()) return;
  core2::music_player& player = core2::music_player::instance();
  const int duration = static_cast<int>(player.current_song().duration);
  const int position = static_cast<int>(player.position());
  blockSignals(true);
  setRange(0, duration);
  setValue(position);
  blockSignals(false);
  Q_EMIT sliderUpdated();
}

void ProgressSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (isMouseDown()) core2::music_player::instance().seek(value());
  Slider::mouseReleaseEvent(event);
}

void ProgressSlider::animateDownload(bool isDownloadOn) {
  animating_ = isDownloadOn;
  if (!isDownloadOn) fraction_ = 1.0;
  if (animating_) wake();
  update();
}

void ProgressSlider::onDownloadProgressChanged(int64_t songId, size_t file_size,
                                               size_t downloaded_size) {
  // Nothing to show of an empty file (and no fraction to take of it).
  if (file_size == 0) return;
  trackCurrentSong();
  if (songId == trackedId_) {
    fraction_ = static_cast<double>(downloaded_size) / static_cast<double>(file_size);
    if (downloaded_size < file_size) {
      animating_ = true;
      wake();
    } else if (animating_) {
      animating_ = false;
      fraction_ = 1.0;
    }
  } else {
    animating_ = false;
    fraction_ = 1.0;
  }
  update();
}

void ProgressSlider::paintEvent(QPaintEvent* event) {
  Slider::paintEvent(event);
  if (1.0 - fraction_ <= 1e-8) return;
  QPainter painter(this);
  const int range = maximum() - minimum();
  const double played =
      range > 0 ? static_cast<double>(width() - 2 * halfKnob()) * value() / range : 0.0;
  const int p = static_cast<int>(played);
  const int d = static_cast<int>(width() * fraction_);
  const int knob = 2 * halfKnob();
  if (d <= p + knob) {
    drawStripeTiles(&painter, QRect(0, 0, std::min(p, d), height()), 0, leftStripe_, leftWindow_);
    return;
  }
  const int left = static_cast<int>(std::floor(played + 0.5));
  drawStripeTiles(&painter, QRect(0, 0, left, height()), 0, leftStripe_, leftWindow_);
  drawStripeTiles(&painter, QRect(0, 0, d, height()), left + knob, rightStripe_, rightWindow_);
}
