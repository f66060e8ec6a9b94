// A Button showing an icon above a caption (the tab buttons of the title
// bar). While the button is held the icon shows the pressed pixmap.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_WITH_BOTTOM_LABEL_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_WITH_BOTTOM_LABEL_H_

#include <QPixmap>

#include "button.h"

class QLabel;
class QSpacerItem;

class ButtonWithBottomLabel : public Button {
  Q_OBJECT

 public:
  explicit ButtonWithBottomLabel(QWidget* parent = nullptr);

  void setPixmap(const QPixmap& pixmap);
  void setPressedPixmap(const QPixmap& pixmap);
  void setText(const QString& text);
  void setFont(const QFont& font);
  void setLabelColor(const QColor& color);
  // Space between the icon and the caption, in pixels.
  void setLabelSpacing(int pixels);

  QLabel* iconLabel() const { return icon_; }
  QLabel* textLabel() const { return text_; }

 public Q_SLOTS:
  void updatePixmap();

 private:
  void updateSize();

  QLabel* icon_;
  QSpacerItem* spacer_;
  QLabel* text_;
  QPixmap pixmap_;
  QPixmap pressedPixmap_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_BUTTON_WITH_BOTTOM_LABEL_H_
