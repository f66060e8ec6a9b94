// The frame from which the frameless main window is dragged (its title bar
// and bottom bar derive from it): a press on the frame's own background
// followed by moves drags the whole window; presses on child widgets
// (buttons and the like) are left to them.
//
// The window system is asked to run the move first (the only way a client
// may move its window on Wayland); where it refuses, the frame moves the
// window itself, keeping the mouse at its place relative to the window.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_MOVE_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_MOVE_WIDGET_H_

#include <QFrame>
#include <QPoint>

class MoveWidget : public QFrame {
  Q_OBJECT

 public:
  explicit MoveWidget(QWidget* parent = nullptr);

  // True between a press on the background and its release while the frame
  // moves the window by hand.
  bool isDragging() const { return dragging_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Where the press happened, in the window's coordinates.
  QPoint pressPoint_;
  bool dragging_ = false;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_MOVE_WIDGET_H_
