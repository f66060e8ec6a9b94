// Helpers for the tests of widgets (the GUI test harness).
//
// Every GUI test program links gui_testing, whose main() makes the one
// QApplication and defaults to Qt's offscreen platform (CTest sets it too),
// so widgets can be shown, grabbed and sent real events without a display.
//
// - waitUntil: let the event loop run until a condition holds or a timeout
//   passes; tests never sleep for a fixed time.
// - sendMouseMove / sendMousePress / sendMouseRelease: mouse events with the
//   buttons held, at a position in the widget (Qt 5's QTest::mouseMove sends
//   moves without buttons, so a drag cannot be written with it).
// - saveGrab: write what a widget shows into the build tree for review.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_
#define HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_

#include <QPoint>
#include <QString>
#include <Qt>
#include <functional>

class QWidget;

namespace gui_test {

// Processes events until `condition` is true or `timeoutMs` have passed;
// returns the condition's last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Shows `widget` and waits until its window is exposed and active.
bool showAndActivate(QWidget* widget);

void sendMousePress(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void sendMouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
// A move to `pos` (widget coordinates; the global position is taken from
// the widget's place at the time of the call) with `buttons` held.
void sendMouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);

// Saves a grab of `widget` as <build>/gui_grabs/<name>.png; returns the
// path, empty when the file could not be written.
QString saveGrab(QWidget* widget, const QString& name);

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_
