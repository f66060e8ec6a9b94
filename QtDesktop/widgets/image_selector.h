// The artwork chooser: a framed horizontal strip of square images
// (PixmapLayout) in which the selected image is centred. Clicking another
// image selects it at once and slides the strip there within 500 ms.
// The selector is never higher than half its width: it tells layouts so
// (height for width), and given more it uses only the top W x W/2.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_IMAGE_SELECTOR_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_IMAGE_SELECTOR_H_

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>

class Pixmap;

// The strip: its images side by side as squares as high as the strip,
// `spacing` pixels apart.
class PixmapLayout : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 40;

  explicit PixmapLayout(QWidget* parent = nullptr);

  void addPixmap(const QPixmap& pixmap);
  // A bad index is ignored.
  void setPixmap(int index, const QPixmap& pixmap);
  void clear();
  int count() const { return pixmaps_.size(); }
  Pixmap* pixmapAt(int index) const;

 Q_SIGNALS:
  void clicked(int index);

 public Q_SLOTS:
  void onClicked(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placePixmaps();

  QList<Pixmap*> pixmaps_;
};

class ImageSelector : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kSlideDuration = 500;

  explicit ImageSelector(QWidget* parent = nullptr);

  void addPixmap(const QPixmap& pixmap);
  void replacePixmap(int index, const QPixmap& pixmap);
  // Empties the strip and selects index 0 again.
  void clear();
  int selectedIndex() const { return selectedIndex_; }

  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  // The part of the widget the frame and the strip use.
  QRect usedRect() const;

  PixmapLayout* strip() const { return strip_; }
  // The running slide of the strip, null when none runs.
  QPropertyAnimation* slide() const { return slide_; }

 public Q_SLOTS:
  void onPixmapClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The strip's rectangle with image `index` centred.
  QRect stripRect(int index) const;
  void layoutStrip();

  QPixmap frame_[9];
  PixmapLayout* strip_;
  int selectedIndex_ = 0;
  QPointer<QPropertyAnimation> slide_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_IMAGE_SELECTOR_H_
