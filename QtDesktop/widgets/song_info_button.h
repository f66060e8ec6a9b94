// One row of the now-playing view: an icon and a one-line text elided to
// the row. A clickable row highlights under the mouse (in its pressed look
// while the button is held) and reports clicks as a Button; a row that is
// not clickable never highlights.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SONG_INFO_BUTTON_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SONG_INFO_BUTTON_H_

#include <QPixmap>
#include <QString>

#include "button.h"

class SongInfoButton : public Button {
  Q_OBJECT

 public:
  SongInfoButton(const QPixmap& icon, const QString& text, bool clickable,
                 QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  bool isClickable() const { return clickable_; }
  bool isHovered() const { return hovered_; }
  // The width that shows `text` whole next to the icon.
  static int preferredWidth(const QString& text);
  // The text as the row paints it: elided at the right to the room beside
  // the icon.
  QString shownText() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the text goes, in the row's coordinates.
  QRect textRect() const;

  QPixmap icon_;
  QString text_;
  bool clickable_;
  bool hovered_ = false;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SONG_INFO_BUTTON_H_
