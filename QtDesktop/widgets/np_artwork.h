// The now-playing artwork: a picture scaled to the widget with its aspect
// ratio kept, with an optional thin frame. It prefers the size its owner
// gives (setArtworkSize) and is as high as it is wide.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_NP_ARTWORK_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_NP_ARTWORK_H_

#include <QFrame>
#include <QPixmap>
#include <QSize>

class NPArtwork : public QFrame {
  Q_OBJECT

 public:
  explicit NPArtwork(QWidget* parent = nullptr);

  // A null pixmap keeps the last picture on screen.
  void setPixmap(const QPixmap& pixmap);
  QPixmap pixmap() const { return source_; }
  void setArtworkSize(const QSize& size) { artworkSize_ = size; }
  void setFramed(bool framed);
  bool isFramed() const { return framed_; }

  QSize sizeHint() const override { return artworkSize_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rescale();

  bool framed_ = false;
  QPixmap source_;
  QPixmap scaled_;
  QSize artworkSize_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_NP_ARTWORK_H_
