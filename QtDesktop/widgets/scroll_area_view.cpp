/*
 * Keeps the overlay knob in step with the page by recomputing it after viewport events. Scrolling
 * repaints the viewport, so the paint case also moves the knob along with the bar.
 */
#include "scroll_area_view.h"

#include <QPaintEvent>

#include "painting.h"

ScrollAreaView::ScrollAreaView(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("ScrollAreaView"));
  setStyleSheet(
      QStringLiteral("QScrollArea#ScrollAreaView { border: none; background: transparent; }"));
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::WheelFocus);
  setScrollArea(this);
}

bool ScrollAreaView::viewportEvent(QEvent* event) {
  // The base handles the event first, so after a resize the bar's range and the page's height are
  // current when updateKnob reads them.
  const bool result = QScrollArea::viewportEvent(event);
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (QWidget* content = page()) updateKnob(content->height());
      break;
    default:
      break;
  }
  return result;
}

void ScrollAreaView::focusInEvent(QFocusEvent* event) {
  QScrollArea::focusInEvent(event);
  if (QWidget* content = page()) content->setFocus();
}

ScrollAreaListView::ScrollAreaListView(QWidget* parent) : ScrollAreaView(parent) {}

bool ScrollAreaListView::viewportEvent(QEvent* event) {
  const bool result = ScrollAreaView::viewportEvent(event);
  // The bands are painted on the viewport itself. The page is its child and is painted later, so
  // it lies over them.
  if (event->type() == QEvent::Paint) {
    paintAlternatingRows(static_cast<QPaintEvent*>(event)->rect(), viewport());
  }
  return result;
}
