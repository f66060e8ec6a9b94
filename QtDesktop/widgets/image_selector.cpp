/*
 * Shows a row of square images behind a fixed window and moves the whole row to centre the
 * selected one. `PixmapLayout` places the images within the row and reports clicks by index;
 * `ImageSelector` positions the row as a child widget and paints the frame beneath it. Both derive
 * the image size from the height in use, so their steps from image to image agree. Adding,
 * replacing, clearing and resizing go through `layoutStrip`, which places the row at once, while a
 * click animates it.
 */
#include "image_selector.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <algorithm>

#include "animation_timing.h"
#include "painting.h"
#include "pixmap.h"
#include "theme_manager.h"

PixmapLayout::PixmapLayout(QWidget* parent) : QWidget(parent) {}

Pixmap* PixmapLayout::pixmapAt(int index) const {
  return index >= 0 && index < pixmaps_.size() ? pixmaps_.at(index) : nullptr;
}

void PixmapLayout::addPixmap(const QPixmap& pixmap) {
  // The image's number is its position in the list. Images are only appended or cleared together,
  // so the numbers stay valid.
  auto* image = new Pixmap(pixmaps_.size(), this);
  image->setPixmap(pixmap);
  // A child added to a parent that is already visible stays hidden until shown.
  image->show();
  pixmaps_.append(image);
  connect(image, &Pixmap::clicked, this, &PixmapLayout::onClicked);
  placePixmaps();
  updateGeometry();
}

void PixmapLayout::setPixmap(int index, const QPixmap& pixmap) {
  Pixmap* image = pixmapAt(index);
  if (!image) return;
  image->setPixmap(pixmap);
  updateGeometry();
}

void PixmapLayout::clear() {
  // Deleted from the event loop, so clearing from within an image's click handler is possible.
  for (Pixmap* image : pixmaps_) image->deleteLater();
  pixmaps_.clear();
}

void PixmapLayout::onClicked(int index) { Q_EMIT clicked(index); }

void PixmapLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePixmaps();
}

void PixmapLayout::placePixmaps() {
  const int side = std::min(width(), height());
  for (int k = 0; k < pixmaps_.size(); ++k) {
    pixmaps_.at(k)->setGeometry(k * (side + kSpacing), 0, side, side);
  }
}

ImageSelector::ImageSelector(QWidget* parent) : QFrame(parent) {
  // In the order in which `paintEvent` passes the pieces to `drawNineSlice`.
  static const char* const kFrame[9] = {
      "image_selector_top_left.png",      "image_selector_top_middle.png",
      "image_selector_top_right.png",     "image_selector_bottom_left.png",
      "image_selector_bottom_middle.png", "image_selector_bottom_right.png",
      "image_selector_middle_left.png",   "image_selector_middle_right.png",
      "image_selector_middle_fill.png"};
  for (int i = 0; i < 9; ++i) {
    frame_[i] = ThemeManager::instance()->pixmap(QString::fromLatin1(kFrame[i]));
  }
  setObjectName(QStringLiteral("imageSelector"));
  setStyleSheet(QStringLiteral("QFrame {    background: transparent;    min-height: 100px;}"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts would not ask for `heightForWidth`.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  strip_ = new PixmapLayout(this);
  strip_->setObjectName(QStringLiteral("pixmapLayout"));
  strip_->setStyleSheet(QStringLiteral("QWidget {   background: transparent;}"));
  layoutStrip();
  connect(strip_, &PixmapLayout::clicked, this, &ImageSelector::onPixmapClicked);
}

void ImageSelector::addPixmap(const QPixmap& pixmap) {
  strip_->addPixmap(pixmap);
  layoutStrip();
}

void ImageSelector::replacePixmap(int index, const QPixmap& pixmap) {
  strip_->setPixmap(index, pixmap);
  layoutStrip();
}

void ImageSelector::clear() {
  strip_->clear();
  selectedIndex_ = 0;
  layoutStrip();
}

QRect ImageSelector::usedRect() const {
  QRect r = rect();
  r.setHeight(std::min(r.height(), heightForWidth(r.width())));
  return r;
}

bool ImageSelector::hasHeightForWidth() const { return true; }

int ImageSelector::heightForWidth(int width) const { return width / 2; }

QRect ImageSelector::stripRect(int index) const {
  const QRect r = usedRect();
  // For 400 x 200 the side is 200 and the step 240. Index 2 puts the strip at 100 - 480 = -380;
  // its image starts 480 into the strip, so it appears at 100 to 300, the centre.
  const int side = std::min(r.width(), r.height());
  return QRect(r.left() + (r.width() - side) / 2 - (side + PixmapLayout::kSpacing) * index, r.top(),
               (side + PixmapLayout::kSpacing) * strip_->count(), r.height());
}

void ImageSelector::layoutStrip() {
  // `selectedIndex_` already holds the target of a running slide, so stopping it here makes the
  // strip jump to that target.
  if (slide_) slide_->stop();  // the strip's place follows the new size
  strip_->setGeometry(stripRect(selectedIndex_));
}

void ImageSelector::onPixmapClicked(int index) {
  if (index == selectedIndex_) return;
  // Stopped first, as two animations would compete for the geometry. The new one starts from
  // wherever the strip is, so a click during a slide causes no jump.
  if (slide_) slide_->stop();
  auto* animation = new QPropertyAnimation(strip_, "geometry", this);
  animation->setDuration(scaledAnimationDuration(kSlideDuration));
  animation->setEasingCurve(QEasingCurve::OutQuart);
  animation->setStartValue(strip_->geometry());
  animation->setEndValue(stripRect(index));
  slide_ = animation;
  selectedIndex_ = index;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ImageSelector::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  drawNineSlice(&painter, usedRect(), frame_[0], frame_[1], frame_[2], frame_[3], frame_[4],
                frame_[5], frame_[6], frame_[7], frame_[8]);
}

void ImageSelector::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutStrip();
}
