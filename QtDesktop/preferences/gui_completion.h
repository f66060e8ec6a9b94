// toGuiThread: turns a GUI object's handler into a completion that a core
// service may call on any of its threads. The call is queued to the GUI
// thread and runs there only if the object still exists then, so a reply
// that comes back after its view was deleted is dropped instead of
// reaching freed memory.
//
//   accounts.login(name, password, device,
//                  toGuiThread<int, const std::string&>(this,
//                      [this](int code, const std::string& text) {
//                        Q_EMIT loginResponseArrived(code, text);
//                      }));
//
// Threads: build it on the GUI thread; call it from any thread.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_GUI_COMPLETION_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_GUI_COMPLETION_H_

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <tuple>
#include <type_traits>

#include "gui_hand_over.h"

template <typename... Args, typename Handler>
std::function<void(Args...)> toGuiThread(QObject* receiver, Handler handler) {
  QPointer<QObject> alive(receiver);
  return [alive, handler](Args... args) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The arguments are copied: the caller's may not outlive the call.
    std::tuple<std::decay_t<Args>...> copies(args...);
    auto call = [alive, handler, copies]() {
      if (alive) std::apply(handler, copies);
    };
    handOverToGui([&] { QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection); });
  };
}

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_GUI_COMPLETION_H_
