// One clickable image of the artwork chooser's strip (and of the status
// line's message, with index -1): the picture scaled into the largest
// square that fits the widget, drawn at the top-left corner. A press
// reports the image's index.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_PIXMAP_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_PIXMAP_H_

#include <QPixmap>
#include <QWidget>

class Pixmap : public QWidget {
  Q_OBJECT

 public:
  Pixmap(int index, QWidget* parent = nullptr);

  void setPixmap(const QPixmap& pixmap);
  int index() const { return index_; }
  int scaledWidth() const { return scaled_.width(); }
  int scaledHeight() const { return scaled_.height(); }

 Q_SIGNALS:
  void clicked(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rescale();

  int index_;
  QPixmap source_;
  QPixmap scaled_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_PIXMAP_H_
