// A push button drawn from three theme images named after a base:
// base + "_left.png", "_mid.png", "_right.png", with "_down" before ".png"
// while it is held; the standard text painting goes on top. Owners give it
// the base ("form_button", "nav_bar_button") and a style sheet for the text.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_PUSH_BUTTON_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_PUSH_BUTTON_H_

#include <QPushButton>

class PushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit PushButton(QWidget* parent = nullptr);
  PushButton(const QString& text, QWidget* parent = nullptr);

  // Stores the base name and fixes the height to that of its middle image.
  void setPixmapBase(const QString& base);
  const QString& pixmapBase() const { return base_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString base_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_PUSH_BUTTON_H_
