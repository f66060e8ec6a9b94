/*
 * Collects the details for a new account and sends them to the account manager. A click on the
 * button passes through isComplete, locks the form, emits clicked and starts the request. The
 * result is handed to the shared callback object, and its createAccountResponse signal brings the
 * view back to unlock the form and report the code.
 */
#include "sync_create_account_view.h"

#include <QVBoxLayout>

#include "account/account_manager.h"
#include "account_form_parts.h"
#include "callback.h"
#include "email_pattern.h"
#include "push_button.h"
#include "sync_form_parts.h"
#include "sync_line_edit.h"
#include "theme_manager.h"

SyncCreateAccountView::SyncCreateAccountView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("syncCreateAccountView"));
  setStyleSheet(QStringLiteral("QFrame#syncCreateAccountView {   background: %1;}")
                    .arg(ThemeManager::instance()->color(QStringLiteral("darkBackground")).name()));

  email_ = account_form::field(QStringLiteral("Email Address"), false, this);
  userName_ = account_form::field(QStringLiteral("Username"), false, this);
  password_ = account_form::field(QStringLiteral("Password"), true, this);
  confirmation_ = account_form::field(QStringLiteral("Confirm Password"), true, this);
  deviceName_ = sync_form::deviceNameField(this);
  deviceName_->setFixedWidth(account_form::kFieldWidth);
  create_ = account_form::button(QStringLiteral("Create"), this);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  // The casts give the braced list one element type, which the range-based for needs; the list
  // order is the order from top to bottom.
  for (QWidget* widget : {static_cast<QWidget*>(email_), static_cast<QWidget*>(userName_),
                          static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_),
                          static_cast<QWidget*>(deviceName_), static_cast<QWidget*>(create_)}) {
    layout->addWidget(widget, 0, Qt::AlignCenter);
  }
  layout->addStretch();

  connect(create_, &QPushButton::clicked, this, &SyncCreateAccountView::onCreateButtonClicked);
  connect(callback::instance(), &callback::createAccountResponse, this,
          &SyncCreateAccountView::onCreateAccountResponse);
}

// The device name is not checked here, so an empty one does not hold back the request. Passwords
// must match exactly: "abc" with "abd" gives false.
bool SyncCreateAccountView::isComplete() const {
  return email_->hasText() && isEmailAddress(email_->text()) && userName_->hasText() &&
         password_->hasText() && confirmation_->hasText() &&
         password_->text() == confirmation_->text();
}

void SyncCreateAccountView::setFormEnabled(bool enabled) {
  for (QWidget* widget : {static_cast<QWidget*>(email_), static_cast<QWidget*>(userName_),
                          static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_),
                          static_cast<QWidget*>(deviceName_), static_cast<QWidget*>(create_)}) {
    widget->setEnabled(enabled);
  }
}

void SyncCreateAccountView::onCreateButtonClicked() {
  if (!isComplete()) return;
  // Locking before the request starts keeps a second click from sending another while the first is
  // pending.
  setFormEnabled(false);
  // Directly connected slots run here, before create_account is called.
  Q_EMIT clicked();
  core2::account_manager::instance().create_account(
      userName_->realText().toUtf8().toStdString(), password_->realText().toUtf8().toStdString(),
      email_->realText().toUtf8().toStdString(), deviceName_->text().toUtf8().toStdString(),
      [](int code, const std::string& text) {
        callback::instance()->onCreateAccountResult(code, text);
      });
}

void SyncCreateAccountView::onCreateAccountResponse(int code) {
  // Runs whatever the code is, so after a failure the user can correct the entries, which are not
  // cleared here, and try again.
  setFormEnabled(true);
  sync_form::tellResult(this, QStringLiteral("Create account"), code);
}
