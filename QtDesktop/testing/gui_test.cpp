#include "gui_test.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace gui_test {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool showAndActivate(QWidget* widget) {
  widget->show();
  QWidget* window = widget->window();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; });
}

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos),
                    QPointF(widget->window()->mapFromGlobal(widget->mapToGlobal(pos))),
                    QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void sendMousePress(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

void sendMouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void sendMouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
  sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

QString saveGrab(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(HV_GUI_GRAB_DIR);
  if (!QDir().mkpath(dir)) return QString();
  const QString path = dir + QStringLiteral("/") + name + QStringLiteral(".png");
  return widget->grab().save(path) ? path : QString();
}

}  // namespace gui_test
