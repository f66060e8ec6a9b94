/*
 * Turns mouse positions into slider values and paints the result from pixmaps loaded once at
 * construction. applyOrientation derives the size, half knob and track length that hit testing,
 * dragging and painting share, so it runs after each change of form or size. A press decides
 * whether the knob was hit, then press and move both go through dragTo, which sets the value and
 * emits sliderUpdated. Release only ends the drag and restores the normal knob.
 */
#include "slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "painting.h"
#include "theme_manager.h"

namespace {

// An image that fails to load gives a null pixmap of size 0, which is why the horizontal sizing
// below checks knobHeight_ first.
QPixmap themeImage(const char* name) {
  return QPixmap(ThemeManager::instance()->imagePath(QString::fromLatin1(name)));
}

const char kStyleTemplate[] =
    "Slider {   border: none;   background: transparent;   width: %1px;   height: %2px;}";
const char kStretchableStyle[] =
    "Slider {   border: none;   background: transparent;   height: %1px;}";

}  // namespace

Slider::Slider(QWidget* parent)
    : QSlider(parent),
      baseLeft_(themeImage("slider_base_left.png")),
      baseMiddle_(themeImage("slider_base_middle.png")),
      baseRight_(themeImage("slider_base_right.png")),
      knob_(themeImage("slider_knob.png")),
      knobPressed_(themeImage("slider_knob_pressed.png")),
      fillLeft_(themeImage("slider_base_fill_left.png")),
      fill_(themeImage("slider_base_fill.png")),
      eqBase_(themeImage("eq_slider_base.png")),
      eqScrubber_(themeImage("eq_scrubber.png")),
      eqScrubberPressed_(themeImage("eq_scrubber_pressed.png")),
      eqFillerBottom_(themeImage("eq_filler_bottom.png")),
      eqFillerUp_(themeImage("eq_filler_up.png")) {
  setFocusPolicy(Qt::NoFocus);
  // These sizes must be read before applyOrientation, which builds the style sheet and the
  // widget's size from them.
  knobHeight_ = knob_.height();
  verticalBaseHeight_ = eqBase_.height();
  verticalBaseWidth_ = eqBase_.width();
  applyOrientation();
}

// The base setter is not virtual, so this one has to be called through a Slider for
// applyOrientation to follow directly.
void Slider::setOrientation(Qt::Orientation orientation) {
  QAbstractSlider::setOrientation(orientation);
  applyOrientation();
}

void Slider::setHorizontalWidth(int width) {
  horizontalWidth_ = width;
  applyOrientation();
}

void Slider::setStretchable(int minimumWidth) {
  // At least 1, because 0 in stretchMinimum_ selects the fixed width.
  stretchMinimum_ = std::max(1, minimumWidth);
  applyOrientation();
}

// Also drops a running drag, since its anchor was measured on the old track. Setting a size can
// bring a resize event and so a nested call; the size comparisons let that call find nothing to
// change, which ends the recursion. The track length is read last, once the size is set.
void Slider::applyOrientation() {
  mouseDown_ = false;
  grabbed_ = false;
  pressPosition_ = 0;
  valueAtPress_ = 0;
  const QString style = QString::fromLatin1(kStyleTemplate);
  QString sheet;
  if (orientation() == Qt::Horizontal && stretchMinimum_ > 0) {
    sheet = QString::fromLatin1(kStretchableStyle).arg(knobHeight_);
    if (knobHeight_ > 0 && (minimumSize() != QSize(stretchMinimum_, knobHeight_) ||
                            maximumSize() != QSize(QWIDGETSIZE_MAX, knobHeight_))) {
      setMinimumSize(stretchMinimum_, knobHeight_);
      setMaximumSize(QWIDGETSIZE_MAX, knobHeight_);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    halfKnob_ = knob_.width() / 2;
    trackLength_ = width() - knob_.width();
  } else if (orientation() == Qt::Horizontal) {
    sheet = style.arg(horizontalWidth_).arg(knobHeight_);
    if (knobHeight_ > 0 && size() != QSize(horizontalWidth_, knobHeight_)) {
      setFixedSize(horizontalWidth_, knobHeight_);
    }
    halfKnob_ = knob_.width() / 2;
    trackLength_ = width() - knob_.width();
  } else {
    sheet = style.arg(verticalBaseWidth_).arg(verticalBaseHeight_);
    if (size() != QSize(verticalBaseWidth_, verticalBaseHeight_)) {
      setFixedSize(verticalBaseWidth_, verticalBaseHeight_);
    }
    halfKnob_ = eqScrubber_.height() / 2;
    trackLength_ = height() - eqScrubber_.height();
  }
  // Restyling from within a resize would polish the widget again.
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void Slider::resizeEvent(QResizeEvent* event) {
  QSlider::resizeEvent(event);
  applyOrientation();
}

int Slider::eventPosition(const QMouseEvent* event) const {
  // The vertical axis is flipped so that values grow upwards: at height 128, y 100 becomes 28.
  return orientation() == Qt::Horizontal ? event->pos().x() : height() - event->pos().y();
}

// Treats the position as the knob's centre. With halfKnob_ 10, a track of 100 and a range of 0 to
// 1000, position 60 gives (60 - 10) / 100 = 0.5, so 500. Positions beyond either end clamp to the
// minimum or maximum.
int Slider::valueFromPosition(int position) const {
  if (trackLength_ == 0) return minimum();
  const double d = std::clamp(static_cast<double>(position - halfKnob_) / trackLength_, 0.0, 1.0);
  return minimum() + static_cast<int>(static_cast<double>(maximum() - minimum()) * d);
}

double Slider::fraction() const {
  const int range = maximum() - minimum();
  return range > 0 ? static_cast<double>(value() - minimum()) / range : 0.0;
}

void Slider::mousePressEvent(QMouseEvent* event) {
  const int p = eventPosition(event);
  // The knob is hit if the value lies between those half a knob to either side of the press. With
  // track 100, halfKnob_ 10, range 0 to 100 and value 50, a press at 68 gives 48 to 68 and grabs;
  // a press at 85 starts at 65 and jumps.
  const int low = valueFromPosition(p - halfKnob_);
  const int high = valueFromPosition(p + halfKnob_);
  mouseDown_ = true;
  grabbed_ = low <= value() && value() <= high;
  pressPosition_ = p;
  valueAtPress_ = value();
  dragTo(p);
  event->accept();
}

void Slider::dragTo(int position) {
  if (grabbed_) {
    if (trackLength_ == 0) return;
    // Measured from the press, not the last move, so rounding errors don't add up. Halves round
    // upwards: on a track of 100 with range 10, 25 pixels give 2.5 and so 3, while -25 give -2.
    const double moved = static_cast<double>(position - pressPosition_) / trackLength_ *
                         static_cast<double>(maximum() - minimum());
    setValue(valueAtPress_ + static_cast<int>(std::floor(moved + 0.5)));
  } else {
    setValue(valueFromPosition(position));
    // After the jump the knob counts as grabbed here, and later moves are relative to this new
    // anchor.
    grabbed_ = true;
    pressPosition_ = position;
    valueAtPress_ = value();
  }
  Q_EMIT sliderUpdated();
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
  if (!mouseDown_) return;
  dragTo(eventPosition(event));
  event->accept();
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
  if (!mouseDown_) return;
  event->accept();
  mouseDown_ = false;
  grabbed_ = false;
  update();
}

void Slider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Both the length of the fill and the offset of the knob's near edge, so the fill ends where the
  // knob begins and needs no cap there.
  const int filled = static_cast<int>(trackLength_ * fraction());
  if (orientation() == Qt::Horizontal) {
    drawHorizontalThreeSlice(&painter, rect(), baseLeft_, baseMiddle_, baseRight_);
    QRect filling = rect();
    filling.setWidth(filled);
    drawHorizontalThreeSlice(&painter, filling, fillLeft_, fill_, QPixmap());
    const QPixmap& knob = grabbed_ ? knobPressed_ : knob_;
    painter.drawPixmap(QRect(filled, 0, knob.width(), height()), knob);
  } else {
    painter.drawPixmap(rect(), eqBase_);
    const int fillWidth = eqFillerUp_.width();
    // With height 128, a scrubber 28 high and a value at a quarter of the range, filled is 25: the
    // fill starts at y 103 and the scrubber covers 75 to 103.
    const QRect filling((width() - fillWidth) / 2, height() - filled, fillWidth, filled);
    drawVerticalThreeSlice(&painter, filling, QPixmap(), eqFillerUp_, eqFillerBottom_);
    const QPixmap& knob = grabbed_ ? eqScrubberPressed_ : eqScrubber_;
    painter.drawPixmap(QRect(0, height() - filled - knob.height(), width(), knob.height()), knob);
  }
}
