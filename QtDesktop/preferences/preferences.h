// Preferences: the account panel, one per process (Preferences::instance,
// created on first use). A small top-level dialog, not modal, that shows
// one of three forms: LoginView or RegisterView while no account is logged
// in on this device, LogoutView while one is. The logged-in flag is read
// from the setting is_logged_account when the panel is made; afterwards
// only the forms' successes change it: a success hides the panel, switches
// it to the other state (shown the next time it opens) and is announced by
// loggedIn() or loggedOut(), which the sync views follow.
//
// When the service forgot this device (error 1001 while an account was
// logged in, core2::signed_out_notice) the account is logged out here: the
// panel, open or not, turns to its logged-out state and announces
// loggedOut().
//
// The application menu's "Account" and the sync panel's account button
// open it with showOver(their window): placed over that window (kept on
// its screen), then showAccountView() (show, raise, activate). A panel
// already open stays where it is.
//
// Threads: GUI thread only (the notice's relay excepted).
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_

#include <QDialog>
#include <boost/signals2/connection.hpp>

#include "core_handler_gate.h"

class LoginView;
class LogoutView;
class RegisterView;

class Preferences : public QDialog {
  Q_OBJECT

 public:
  // Made on first use, kept until the program ends.
  static Preferences* instance();

  // Made by instance(); tests make their own.
  Preferences();
  ~Preferences() override;

  bool isLoggedIn() const { return loggedIn_; }

  LoginView* loginView() const { return login_; }
  RegisterView* registerView() const { return register_; }
  LogoutView* logoutView() const { return logout_; }

  // Places the panel over `window` unless it is open, then shows it.
  void showOver(QWidget* window);

 public Q_SLOTS:
  void showAccountView();
  void displayLogIn();
  void displayRegister();
  void displayLogOut();
  void onLogIn();
  void onLogOut();

 Q_SIGNALS:
  void loggedIn();
  void loggedOut();
  // From the notice's relay; queued to onSignedOut.
  void signedOutByService();

 private:
  void showCurrentView();
  void onSignedOut();

  bool loggedIn_ = false;
  LoginView* login_;
  RegisterView* register_;
  LogoutView* logout_;
  CoreHandlerGate gate_;  // the signed-out notice passes it
  boost::signals2::scoped_connection signedOut_;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
