/*
 * Turns mouse events into signals through one pressed flag.
 */
#include "button.h"

#include <QMouseEvent>

Button::Button(QWidget* parent) : QFrame(parent) { setContentsMargins(0, 0, 0, 0); }

void Button::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  if (rect().contains(event->pos())) {
    pressed_ = true;
    Q_EMIT mousePress();
  }
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (pressed_ && rect().contains(event->pos())) Q_EMIT clicked();
  // Cleared before mouseRelease goes out, so its slots already read isPressed() as false.
  pressed_ = false;
  Q_EMIT mouseRelease();
}
