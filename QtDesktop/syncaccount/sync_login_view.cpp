/*
 * Lays out the log-in form and takes one request through it. A click checks the fields, locks the
 * form and passes UTF-8 strings to the account manager; the manager's result goes to the relay,
 * whose signal leads to onLoginResponse(), which unlocks the form and reports.
 */
#include "sync_login_view.h"

#include <QVBoxLayout>

#include "account/account_manager.h"
#include "account_form_parts.h"
#include "callback.h"
#include "push_button.h"
#include "sync_form_parts.h"
#include "sync_line_edit.h"
#include "theme_manager.h"

SyncLoginView::SyncLoginView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("syncLoginView"));
  setStyleSheet(QStringLiteral("QFrame#syncLoginView {   background: %1;}")
                    .arg(ThemeManager::instance()->color(QStringLiteral("darkBackground")).name()));

  userName_ = account_form::field(QStringLiteral("Username"), false, this);
  password_ = account_form::field(QStringLiteral("Password"), true, this);
  deviceName_ = sync_form::deviceNameField(this);
  deviceName_->setFixedWidth(account_form::kFieldWidth);
  login_ = account_form::button(QStringLiteral("Log In"), this);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  for (QWidget* widget : {static_cast<QWidget*>(userName_), static_cast<QWidget*>(password_),
                          static_cast<QWidget*>(deviceName_), static_cast<QWidget*>(login_)}) {
    layout->addWidget(widget, 0, Qt::AlignCenter);
  }

  connect(login_, &QPushButton::clicked, this, &SyncLoginView::onLoginClicked);
  // The relay is shared by the whole process, so this view reacts to any login response, not only
  // to one it asked for.
  connect(callback::instance(), &callback::loginResponse, this, &SyncLoginView::onLoginResponse);
}

void SyncLoginView::setFormEnabled(bool enabled) {
  for (QWidget* widget : {static_cast<QWidget*>(userName_), static_cast<QWidget*>(password_),
                          static_cast<QWidget*>(deviceName_), static_cast<QWidget*>(login_)}) {
    widget->setEnabled(enabled);
  }
}

void SyncLoginView::onLoginClicked() {
  if (!userName_->hasText() || !password_->hasText()) return;
  // Locked before the request goes out, so a second click cannot send another one.
  setFormEnabled(false);
  Q_EMIT clicked();
  // realText() gives only what was typed, while text() falls back to the stored device name. The
  // callback captures nothing of the view, so it does not depend on the view still existing.
  core2::account_manager::instance().login(
      userName_->realText().toUtf8().toStdString(), password_->realText().toUtf8().toStdString(),
      deviceName_->text().toUtf8().toStdString(),
      [](int code, const std::string& text) { callback::instance()->onLoginResult(code, text); });
}

void SyncLoginView::onLoginResponse(int code) {
  // Unlocked first, because a failure box blocks tellResult() until the user closes it.
  setFormEnabled(true);
  if (sync_form::tellResult(this, QStringLiteral("Login"), code)) Q_EMIT loggedIn();
}
