/*
 * Replaces an area's vertical bar and computes the overlay knob's geometry from that bar's value
 * and range. updateKnob does nothing until setScrollArea has run.
 */
#include "scroll_area_knob_enabler.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "scroll_area_knob.h"
#include "scroller.h"

void ScrollAreaKnobEnabler::setScrollArea(QAbstractScrollArea* area) {
  area_ = area;
  area->setVerticalScrollBar(new Scroller(area));
  delete knob_;
  knob_ = new ScrollAreaKnob(area);
}

void ScrollAreaKnobEnabler::updateKnob(int contentHeight) {
  if (!area_ || !knob_) return;
  QScrollBar* bar = area_->verticalScrollBar();
  if (!bar) return;
  QWidget* viewport = area_->viewport();
  const int h = viewport->height();
  if (contentHeight <= 0 || static_cast<double>(h) / contentHeight > 0.999999) {
    knob_->hide();
    return;
  }
  if (knob_->isHidden()) knob_->show();
  // The product h * h is taken in 64 bits so that it can't overflow an int.
  const int k = std::max(static_cast<int>(static_cast<long long>(h) * h / contentHeight),
                         ScrollAreaKnob::kMinimumHeight);
  // Four pixels stay free at each end. With h 400 and content 1000, k is 160 and track 232; at
  // half the range the knob starts at 116 + 4 = 120.
  const int track = h - k - 8;
  knob_->setTrackLength(track);
  const int range = bar->maximum() - bar->minimum();
  const double f = range > 0 ? static_cast<double>(bar->value() - bar->minimum()) / range : 0.0;
  QRect geometry = viewport->geometry();
  geometry.setRight(geometry.right() - 5);
  geometry.setLeft(geometry.right() - 15);
  geometry.setHeight(k);
  geometry.translate(0, static_cast<int>(track * f) + 4);
  knob_->setGeometry(geometry);
  knob_->raise();
}
