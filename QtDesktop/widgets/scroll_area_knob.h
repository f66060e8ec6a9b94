// The thin image handle laid over the right edge of a scroll area's
// viewport. ScrollAreaKnobEnabler sizes and places it; dragging it or
// turning the wheel over it moves the area's vertical scroll bar.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_H_

#include <QWidget>

class QAbstractScrollArea;

class ScrollAreaKnob : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumHeight = 20;

  // A child of `area`.
  explicit ScrollAreaKnob(QAbstractScrollArea* area);

  // Pixels the knob can travel; a drag over it covers the bar's range.
  void setTrackLength(int length) { trackLength_ = length; }
  int trackLength() const { return trackLength_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int pressY_ = -1;  // global y of the press; -1 while no drag runs
  int valueAtPress_ = 0;
  int trackLength_ = 0;
  QAbstractScrollArea* area_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_H_
