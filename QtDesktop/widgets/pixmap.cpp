/*
 * Keeps the original picture and a copy scaled to the shorter side of the widget, renewed on each
 * new picture or resize. Clicks are reported on press, whichever mouse button it is.
 */
#include "pixmap.h"

#include <QPainter>
#include <algorithm>

Pixmap::Pixmap(int index, QWidget* parent) : QWidget(parent), index_(index) {}

void Pixmap::setPixmap(const QPixmap& pixmap) {
  source_ = pixmap;
  rescale();
}

void Pixmap::rescale() {
  // In an 80x50 widget the side is 50, so a 200x100 picture becomes 50x25.
  const int side = std::min(width(), height());
  scaled_ = source_.isNull() || side <= 0
                ? QPixmap()
                : source_.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  update();
}

void Pixmap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rescale();
}

void Pixmap::paintEvent(QPaintEvent*) {
  if (scaled_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, scaled_);
}

void Pixmap::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  Q_EMIT clicked(index_);
}
