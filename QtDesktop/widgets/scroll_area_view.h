// A borderless, transparent scroll area with the overlay scroll knob that
// can stand in a DoubleView pane. The owner puts its page in with
// QScrollArea::setWidget before the view is shown or focused; the view
// keeps its knob up to date itself and passes the focus on to the page.
// ScrollAreaListView adds the alternating 100-pixel row bands behind it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_VIEW_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_VIEW_H_

#include <QScrollArea>

#include "scroll_area_knob_enabler.h"
#include "view_base.h"

class ScrollAreaView : public QScrollArea, public view_base, public ScrollAreaKnobEnabler {
  Q_OBJECT

 public:
  explicit ScrollAreaView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
  // The page inside the area (QScrollArea::widget, hidden by the above).
  QWidget* page() const { return QScrollArea::widget(); }

 protected:
  bool viewportEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

class ScrollAreaListView : public ScrollAreaView {
  Q_OBJECT

 public:
  explicit ScrollAreaListView(QWidget* parent = nullptr);

 protected:
  bool viewportEvent(QEvent* event) override;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_VIEW_H_
