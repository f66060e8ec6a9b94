// RegisterView: the account panel's form for a new account: e-mail,
// account, password and its confirmation, "Create", and "Log In" under "or
// if you already have an account". Create checks the fields in that order
// (a lower-case e-mail address, then each field filled, then the
// confirmation equal to the password) and shows the first fault; a
// complete form goes with the stored device name to the account manager,
// which logs this device in to the new account on success. Return moves
// from field to field and in the confirmation field clicks Create.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_REGISTER_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_REGISTER_VIEW_H_

#include <string>

#include "base_account_view.h"

class PushButton;
class SyncLineEdit;

class RegisterView : public BaseAccountView {
  Q_OBJECT

 public:
  explicit RegisterView(QWidget* parent);

  void resetForm() override;
  QWidget* firstField() const override;
  // Keeps all four fields: a taken name or an unreachable service is
  // mended by changing one of them, not by typing them all again.
  void keepForRetry() override;

  SyncLineEdit* emailField() const { return email_; }
  SyncLineEdit* accountField() const { return account_; }
  SyncLineEdit* passwordField() const { return password_; }
  SyncLineEdit* confirmationField() const { return confirmation_; }
  PushButton* createButton() const { return create_; }
  PushButton* loginButton() const { return login_; }

 public Q_SLOTS:
  void processCreateButtonClick();
  void processCreateAccountResponse(int code, const std::string& text);

 Q_SIGNALS:
  void loggedIn();
  void showLogIn();
  // The account manager's result, delivered on the GUI thread.
  void createAccountResponseArrived(int code, const std::string& text);

 private:
  bool validateInput();

  SyncLineEdit* email_;
  SyncLineEdit* account_;
  SyncLineEdit* password_;
  SyncLineEdit* confirmation_;
  PushButton* create_;
  PushButton* login_;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_REGISTER_VIEW_H_
