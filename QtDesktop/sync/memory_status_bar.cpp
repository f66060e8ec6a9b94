/*
 * Paints the disk bar as two three-slice pictures, the track first and the fill over it, with the
 * fill's width worked out afresh from the stored share at each paint.
 */
#include "memory_status_bar.h"

#include <QPainter>

#include "painting.h"
#include "resources_storage.h"

MemoryStatusBar::MemoryStatusBar(QWidget* parent) : QWidget(parent) {}

int MemoryStatusBar::fillWidth() const { return static_cast<int>(width() * usedRatio_); }

void MemoryStatusBar::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  const ResourcesStorage* store = ResourcesStorage::instance();
  drawHorizontalThreeSlice(&painter, rect(), store->sync_status_bar_left(),
                           store->sync_status_bar_middle(), store->sync_status_bar_right());
  const int fill = fillWidth();
  // At width 200 a share of 0.25 fills 50 pixels; 0.004 truncates to 0 and leaves the bare track.
  if (fill <= 0) return;
  QRect filled = rect();
  filled.setWidth(fill);
  drawHorizontalThreeSlice(&painter, filled, store->sync_status_fill_left(),
                           store->sync_status_fill_middle(), store->sync_status_fill_right());
}
