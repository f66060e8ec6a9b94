#include "move_widget.h"

#include <QMouseEvent>
#include <QWindow>

MoveWidget::MoveWidget(QWidget* parent) : QFrame(parent) {}

void MoveWidget::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  QWidget* window = this->window();
  pressPoint_ = mapTo(window, event->pos());
  dragging_ = childAt(event->pos()) == nullptr;
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  // A window system that runs the move itself keeps the mouse until the
  // move ends; no moves reach the frame then.
  QWindow* handle = window->windowHandle();
  if (handle != nullptr && handle->startSystemMove()) dragging_ = false;
}

void MoveWidget::mouseMoveEvent(QMouseEvent* event) {
  QFrame::mouseMoveEvent(event);
  if (dragging_) window()->move(event->globalPos() - pressPoint_);
}

void MoveWidget::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  dragging_ = false;
}
