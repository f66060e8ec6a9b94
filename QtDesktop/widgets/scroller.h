// The vertical scroll bar of every scrollable widget, styled down to zero
// width: it keeps the scrolling logic while the overlay knob
// (ScrollAreaKnob) is what the user sees.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SCROLLER_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SCROLLER_H_

#include <QScrollBar>

class Scroller : public QScrollBar {
  Q_OBJECT

 public:
  explicit Scroller(QWidget* parent = nullptr);
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SCROLLER_H_
