// LoginView: the account panel's log-in form: the account and password
// fields, "Log In", and "Register Account" under "or register a new
// account". Log In checks that both fields hold text, then hands them with
// the stored device name to the account manager and waits for its result
// (BaseAccountView). Return in the account field moves on to the password
// field; Return there is a click on Log In.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_LOGIN_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_LOGIN_VIEW_H_

#include <string>

#include "base_account_view.h"

class PushButton;
class QLabel;
class SyncLineEdit;

class LoginView : public BaseAccountView {
  Q_OBJECT

 public:
  explicit LoginView(QWidget* parent);

  void resetForm() override;
  QWidget* firstField() const override;
  // Keeps the account name; the password is typed again.
  void keepForRetry() override;

  SyncLineEdit* accountField() const { return account_; }
  SyncLineEdit* passwordField() const { return password_; }
  PushButton* loginButton() const { return login_; }
  PushButton* registerButton() const { return register_; }

 public Q_SLOTS:
  void processLoginClick();
  void processLoginResponse(int code, const std::string& text);

 Q_SIGNALS:
  void loggedIn();
  void showRegister();
  // The account manager's result, delivered on the GUI thread.
  void loginResponseArrived(int code, const std::string& text);

 private:
  bool validateInput();

  SyncLineEdit* account_;
  SyncLineEdit* password_;
  PushButton* login_;
  PushButton* register_;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_LOGIN_VIEW_H_
