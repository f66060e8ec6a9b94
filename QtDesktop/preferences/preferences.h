// Preferences: the account panel, one per process (Preferences::instance,
// created on first use). A small top-level dialog, not modal, that shows
// one of three forms: LoginView or RegisterView while no account is logged
// in on this device, LogoutView while one is. The logged-in flag is read
// from the setting is_logged_account when the panel is made; afterwards
// only the forms' successes change it: a success hides the panel, switches
// it to the other state (shown the next time it opens) and is announced by
// loggedIn() or loggedOut(), which the sync views follow.
//
// The application menu's "Account" and the sync panel's account button
// open it with showAccountView() (show, raise, activate).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_

#include <QDialog>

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

 private:
  void showCurrentView();

  bool loggedIn_ = false;
  LoginView* login_;
  RegisterView* register_;
  LogoutView* logout_;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
