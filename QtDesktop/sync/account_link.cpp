/*
 * Routes the sync tab's account needs to the shared Preferences panel and the account manager. The
 * connections are made by signature text, so a misspelt slot shows only as a run-time Qt warning.
 */
#include "account_link.h"

#include <QObject>

#include "account/account_manager.h"
#include "preferences.h"

void connectAccountChanges(QObject* receiver, const char* onLoggedIn, const char* onLoggedOut) {
  Preferences* panel = Preferences::instance();
  if (onLoggedIn != nullptr) QObject::connect(panel, SIGNAL(loggedIn()), receiver, onLoggedIn);
  if (onLoggedOut != nullptr) QObject::connect(panel, SIGNAL(loggedOut()), receiver, onLoggedOut);
}

bool isAccountLoggedIn() { return core2::account_manager::instance().is_logged_in(); }

void openAccountView(QWidget* window) { Preferences::instance()->showOver(window); }
