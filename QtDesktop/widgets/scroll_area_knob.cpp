#include "scroll_area_knob.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "theme_manager.h"

ScrollAreaKnob::ScrollAreaKnob(QAbstractScrollArea* area) : QWidget(area), area_(area) {
  setObjectName(QStringLiteral("Handle"));
  // A plain QWidget paints its style sheet's image only when asked to.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("QWidget#Handle {  border-image: url(%1);  border-top: 7px transparent;  "
                     "border-bottom: 7px transparent;  min-height: %2px;}")
          .arg(ThemeManager::instance()->imagePath(QStringLiteral("scrollbar_all.png")))
          // Style sheets count the 7-pixel caps outside min-height.
          .arg(kMinimumHeight - 14));
}

void ScrollAreaKnob::mousePressEvent(QMouseEvent* event) {
  if (QScrollBar* bar = area_->verticalScrollBar()) {
    pressY_ = event->globalPos().y();
    valueAtPress_ = bar->value();
  }
}

void ScrollAreaKnob::mouseMoveEvent(QMouseEvent* event) {
  QScrollBar* bar = area_->verticalScrollBar();
  // Without room to travel a drag means nothing (and would divide by 0).
  if (pressY_ < 0 || !bar || trackLength_ <= 0) return;
  const double moved = static_cast<double>(event->globalPos().y() - pressY_) / trackLength_ *
                       (bar->maximum() - bar->minimum());
  bar->setValue(valueAtPress_ + static_cast<int>(moved));
}

void ScrollAreaKnob::mouseReleaseEvent(QMouseEvent*) { pressY_ = -1; }

void ScrollAreaKnob::wheelEvent(QWheelEvent* event) {
  if (QScrollBar* bar = area_->verticalScrollBar()) {
    bar->setValue(bar->value() - event->angleDelta().y() / 8 / 5 * bar->singleStep());
  }
  event->accept();
}
