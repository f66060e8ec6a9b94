// SyncCreateAccountView: the sync tab's form for a new account: e-mail,
// user name, password, its confirmation and device name, and "Create". A
// click on a complete form (a lower-case e-mail address, every field
// filled, the confirmation equal to the password) sends it to the account
// manager; an incomplete one does nothing. The outcome comes back through
// the process-wide relay (callback); a failure opens a message box. The
// form is disabled while the request is out.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CREATE_ACCOUNT_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CREATE_ACCOUNT_VIEW_H_

#include <QFrame>

#include "view_base.h"

class PushButton;
class SyncLineEdit;

class SyncCreateAccountView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit SyncCreateAccountView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  SyncLineEdit* emailField() const { return email_; }
  SyncLineEdit* userNameField() const { return userName_; }
  SyncLineEdit* passwordField() const { return password_; }
  SyncLineEdit* confirmationField() const { return confirmation_; }
  SyncLineEdit* deviceNameField() const { return deviceName_; }
  PushButton* createButton() const { return create_; }

  bool isComplete() const;

 public Q_SLOTS:
  void onCreateButtonClicked();
  void onCreateAccountResponse(int code);

 Q_SIGNALS:
  void clicked();

 private:
  void setFormEnabled(bool enabled);

  SyncLineEdit* email_;
  SyncLineEdit* userName_;
  SyncLineEdit* password_;
  SyncLineEdit* confirmation_;
  SyncLineEdit* deviceName_;
  PushButton* create_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CREATE_ACCOUNT_VIEW_H_
