/*
 * Builds the log-out form and runs the request that ends the account's use here. The title is
 * filled in by resetForm(), not by the constructor, so each reset shows the name the account
 * manager holds at that moment. A click needs a password, then goes through beginRequest(), the
 * account manager and logoutResponseArrived to endRequest(), which leads to loggedOut() on
 * success.
 */
#include "logout_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/account_manager.h"
#include "account_form_parts.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "gui_completion.h"
#include "push_button.h"
#include "sync_line_edit.h"

LogoutView::LogoutView(QWidget* parent) : BaseAccountView(parent) {
  // This form's sheet reaches every widget inside it.
  setBackground(QStringLiteral("logoutView"), QStringLiteral("QWidget"));

  title_ = account_form::titleLabel(QString(), this);
  QLabel* status = account_form::statusLabel(this);
  password_ = account_form::field(QStringLiteral("Password"), true, this);
  logout_ = account_form::button(QStringLiteral("Log Out"), this);
  setStatusLabel(status);
  setInputs({password_, logout_});

  QVBoxLayout* form = new QVBoxLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  form->addWidget(password_, 0, Qt::AlignCenter);
  form->addWidget(logout_, 0, Qt::AlignCenter);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(5);
  layout->addWidget(title_, 0, Qt::AlignCenter);
  layout->addSpacing(5);
  layout->addWidget(status);  // its text is centred
  layout->addSpacing(10);
  // This stretch and the one below the form share spare height equally, which keeps the form in
  // the middle.
  layout->addStretch();
  layout->addLayout(form);
  layout->addStretch();
  layout->addSpacing(5);

  connect(logout_, &QPushButton::clicked, this, &LogoutView::processLogoutClick);
  connect(this, &LogoutView::logoutResponseArrived, this, &LogoutView::processLogoutResponse);
  connect(password_, &QLineEdit::returnPressed, logout_, &QPushButton::click);
}

QWidget* LogoutView::firstField() const { return password_; }

// Also runs after a failed request, because this form keeps the base class's keepForRetry(). It
// clears the status line, which is why endRequest() shows the failure's message only afterwards.
void LogoutView::resetForm() {
  const std::string account = core2::account_manager::instance().account_name();
  title_->setText(QStringLiteral("Account: %1")
                      .arg(QString::fromUtf8(account.data(), static_cast<int>(account.size()))));
  showStatus(QString());
  password_->setText(QString());
  password_->update();
  password_->setFocus();
}

void LogoutView::processLogoutClick() {
  if (!password_->hasText()) {
    showStatus(QStringLiteral("Please, enter password"));
    return;
  }
  const std::string password = password_->realText().toUtf8().toStdString();
  beginRequest();
  // The device is identified by the stored setting, read anew for each request.
  const std::string deviceId =
      core2::settings_store::instance().get_string(core2::settings_keys::user_id);
  core2::account_manager::instance().logout(
      password, deviceId,
      toGuiThread<int, const std::string&>(this, [this](int code, const std::string& text) {
        Q_EMIT logoutResponseArrived(code, text);
      }));
}

void LogoutView::processLogoutResponse(int code, const std::string& text) {
  if (endRequest(code, text)) Q_EMIT loggedOut();
}
