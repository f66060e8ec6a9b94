// A frame that behaves as a button: it reports the press, the release and a
// click (a release inside the frame after a press inside it). Image-drawn
// buttons derive from it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_H_

#include <QFrame>

class Button : public QFrame {
  Q_OBJECT

 public:
  explicit Button(QWidget* parent = nullptr);

  bool isPressed() const { return pressed_; }

 Q_SIGNALS:
  void mousePress();
  void mouseRelease();
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_H_
