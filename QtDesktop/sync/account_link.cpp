#include "account_link.h"

#include <QMetaObject>
#include <QObject>

#include "communication/account_manager.h"
#include "preferences.h"

namespace {

void connectIfOffered(QObject* receiver, const char* signal, const char* slot) {
  Preferences* panel = Preferences::instance();
  if (slot == nullptr) return;
  // SIGNAL() texts carry a leading code digit; the meta-object lookup does not.
  if (panel->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData()) <
      0)
    return;
  QObject::connect(panel, signal, receiver, slot);
}

}  // namespace

void connectAccountChanges(QObject* receiver, const char* onLoggedIn, const char* onLoggedOut) {
  connectIfOffered(receiver, SIGNAL(loggedIn()), onLoggedIn);
  connectIfOffered(receiver, SIGNAL(loggedOut()), onLoggedOut);
}

bool isAccountLoggedIn() { return core2::account_manager::instance().is_logged_in(); }

void openAccountView() {
  Preferences* panel = Preferences::instance();
  if (panel->metaObject()->indexOfMethod("showAccountView()") >= 0 &&
      QMetaObject::invokeMethod(panel, "showAccountView"))
    return;
  panel->show();
  panel->raise();
  panel->activateWindow();
}
