// The application's slider, painted entirely from theme images: the volume
// slider and the base of the seek bar horizontally (158 px wide unless the
// owner changes it), an equaliser band vertically (9 x 128).
//
// A press on the knob drags it relatively from where it was grabbed; a
// press beside the knob first jumps the value there and then drags.
// sliderUpdated() follows every mouse-driven value change (also the press
// itself); a release emits nothing. Positions grow to the right, or upwards.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SLIDER_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SLIDER_H_

#include <QPixmap>
#include <QSlider>

class Slider : public QSlider {
  Q_OBJECT

 public:
  explicit Slider(QWidget* parent = nullptr);

  // QAbstractSlider::setOrientation, then the geometry of that form.
  void setOrientation(Qt::Orientation orientation);

  // Width of the horizontal form (the volume slider keeps 158).
  void setHorizontalWidth(int width);
  int horizontalWidth() const { return horizontalWidth_; }
  // The horizontal form takes the width its layout gives it, at least
  // `minimumWidth` (the seek bar: a fixed width stood between two growing
  // gaps in a large window and over its time labels in a small one).
  void setStretchable(int minimumWidth);

  int halfKnob() const { return halfKnob_; }
  int trackLength() const { return trackLength_; }
  bool isKnobGrabbed() const { return grabbed_; }
  // The value a position along the track stands for (see eventPosition).
  int valueFromPosition(int position) const;

 Q_SIGNALS:
  void sliderUpdated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  bool isMouseDown() const { return mouseDown_; }

 private:
  void applyOrientation();
  int eventPosition(const QMouseEvent* event) const;
  void dragTo(int position);
  // (value - minimum) / (maximum - minimum), 0 for an empty range.
  double fraction() const;

  int horizontalWidth_ = 158;
  int stretchMinimum_ = 0;  // 0: the fixed horizontal width
  int knobHeight_ = 0;
  int verticalBaseHeight_ = 0;
  int verticalBaseWidth_ = 0;
  bool mouseDown_ = false;
  bool grabbed_ = false;
  int pressPosition_ = 0;
  int valueAtPress_ = 0;
  int halfKnob_ = 0;
  int trackLength_ = 0;

  QPixmap baseLeft_, baseMiddle_, baseRight_, knob_, knobPressed_, fillLeft_, fill_;
  QPixmap eqBase_, eqScrubber_, eqScrubberPressed_, eqFillerBottom_, eqFillerUp_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SLIDER_H_
