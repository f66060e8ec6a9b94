// Where a top-level window goes: a rectangle of a given size centred on a
// point (the centre it was closed at, or the centre of the window it opens
// over), moved and shrunk into the screen's available area as far as
// needed, so that no part of it lies off the screen.
//
//   dialog->move(placedInto(dialog->size(), window->frameGeometry().center(),
//                           availableArea(window)).topLeft());
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_WINDOW_PLACEMENT_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_WINDOW_PLACEMENT_H_

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The rectangle of `size` centred on `centre`, moved and shrunk into
// `available`.
QRect placedInto(QSize size, QPoint centre, const QRect& available);
// The available area of the screen that shows `widget` (the primary
// screen's for none); 1280x800 when there is no screen at all.
QRect availableArea(const QWidget* widget = nullptr);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_WINDOW_PLACEMENT_H_
