// LogoutView: the account panel's form while an account is logged in:
// "Account: <name>", the password field and "Log Out". Log Out hands the
// password and this device's id (setting user_id) to the account manager,
// which removes the device from the account (refused with a message while
// a synchronisation runs). An empty password field is refused here with
// "Please, enter password", as on the log-in form. Return in the password
// field is a click on Log Out.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_LOGOUT_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_LOGOUT_VIEW_H_

#include <string>

#include "base_account_view.h"

class PushButton;
class QLabel;
class SyncLineEdit;

class LogoutView : public BaseAccountView {
  Q_OBJECT

 public:
  explicit LogoutView(QWidget* parent);

  void resetForm() override;
  QWidget* firstField() const override;

  QLabel* titleLabel() const { return title_; }
  SyncLineEdit* passwordField() const { return password_; }
  PushButton* logoutButton() const { return logout_; }

 public Q_SLOTS:
  void processLogoutClick();
  void processLogoutResponse(int code, const std::string& text);

 Q_SIGNALS:
  void loggedOut();
  // The account manager's result, delivered on the GUI thread.
  void logoutResponseArrived(int code, const std::string& text);

 private:
  QLabel* title_;
  SyncLineEdit* password_;
  PushButton* logout_;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_LOGOUT_VIEW_H_
