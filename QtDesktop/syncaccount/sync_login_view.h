// SyncLoginView: the sync tab's log-in form: user name, password and
// device name, and "Log In". A click with both the user name and the
// password filled sends them with the device name to the account manager;
// the outcome comes back through the process-wide relay (callback): a
// success is announced by loggedIn(), a failure by a message box. The
// form is disabled while the request is out.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_LOGIN_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_LOGIN_VIEW_H_

#include <QFrame>

#include "view_base.h"

class PushButton;
class SyncLineEdit;

class SyncLoginView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit SyncLoginView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  SyncLineEdit* userNameField() const { return userName_; }
  SyncLineEdit* passwordField() const { return password_; }
  SyncLineEdit* deviceNameField() const { return deviceName_; }
  PushButton* loginButton() const { return login_; }

 public Q_SLOTS:
  void onLoginClicked();
  void onLoginResponse(int code);

 Q_SIGNALS:
  void clicked();
  void loggedIn();

 private:
  void setFormEnabled(bool enabled);

  SyncLineEdit* userName_;
  SyncLineEdit* password_;
  SyncLineEdit* deviceName_;
  PushButton* login_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_LOGIN_VIEW_H_
