// The small interface every view shown in a DoubleView implements beside
// its widget base: the widget that is the view itself and the title the
// navigation bar shows for it. The container re-parents, places, shows,
// focuses and deletes views through it (a dropped view is deleted through
// the virtual destructor).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_VIEW_BASE_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_VIEW_BASE_H_

#include <QString>

class QWidget;

class view_base {
 public:
  virtual ~view_base() = default;

  // The widget that is this view.
  virtual QWidget* widget() = 0;
  virtual const QWidget* widget() const = 0;

  // Shown in the navigation bar while the view stands in a pane; empty
  // until the view sets it.
  QString title;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_VIEW_BASE_H_
