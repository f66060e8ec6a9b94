/*
 * Computes where a window goes, from plain rectangles and the screen's available area.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect placedInto(QSize size, QPoint centre, const QRect& available) {
  size = size.boundedTo(available.size());
  QRect rect(QPoint(0, 0), size);
  rect.moveCenter(centre);
  // The size already fits, so correcting one edge cannot push the opposite one out: 400 wide
  // against a right edge of 1279 starts at 880.
  if (rect.right() > available.right()) rect.moveRight(available.right());
  if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
  if (rect.left() < available.left()) rect.moveLeft(available.left());
  if (rect.top() < available.top()) rect.moveTop(available.top());
  return rect;
}

QRect availableArea(const QWidget* widget) {
  QScreen* screen = widget != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}
