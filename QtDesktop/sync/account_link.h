// What the sync tab needs of the account panel (Preferences): its login
// and logout announcements, the logged-in state and opening its account
// view.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_ACCOUNT_LINK_H_
#define HARMOVANTA_QTDESKTOP_SYNC_ACCOUNT_LINK_H_

class QObject;
class QWidget;

// Connects the panel's loggedIn() and loggedOut() signals to the
// receiver's slots (SLOT() texts; either may be null).
void connectAccountChanges(QObject* receiver, const char* onLoggedIn, const char* onLoggedOut);
// Whether an account is logged in on this device.
bool isAccountLoggedIn();
// Shows the panel's account view, over `window` when it was not open.
void openAccountView(QWidget* window);

#endif  // HARMOVANTA_QTDESKTOP_SYNC_ACCOUNT_LINK_H_
