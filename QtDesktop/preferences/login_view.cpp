/*
 * Builds the log-in form and takes one attempt through it. A click checks the fields, copies them
 * out as UTF-8, locks the form with beginRequest() and asks the account manager. The completion
 * returns through toGuiThread as loginResponseArrived, and endRequest() then decides between an
 * emptied form with loggedIn() and a retry that keeps the account name.
 */
#include "login_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "account/account_manager.h"
#include "account_form_parts.h"
#include "gui_completion.h"
#include "push_button.h"
#include "sync_line_edit.h"

LoginView::LoginView(QWidget* parent) : BaseAccountView(parent) {
  setBackground(QStringLiteral("LoginView"), QStringLiteral("QWidget#LoginView"));

  QLabel* title = account_form::titleLabel(QStringLiteral("Log In"), this);
  QLabel* status = account_form::statusLabel(this);
  account_ = account_form::field(QStringLiteral("Account"), false, this);
  password_ = account_form::field(QStringLiteral("Password"), true, this);
  login_ = account_form::button(QStringLiteral("Log In"), this);
  QLabel* offer = account_form::offerLabel(QStringLiteral("or register a new account"), this);
  register_ = account_form::button(QStringLiteral("Register Account"), this);
  setStatusLabel(status);
  // The register button is in the list too, so the user cannot change to the other form while a
  // result is due.
  setInputs({account_, password_, login_, register_});

  QVBoxLayout* form = new QVBoxLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  form->addWidget(account_, 0, Qt::AlignCenter);
  form->addWidget(password_, 0, Qt::AlignCenter);
  form->addWidget(login_, 0, Qt::AlignCenter);

  QVBoxLayout* offerBox = new QVBoxLayout;
  offerBox->setContentsMargins(0, 0, 0, 0);
  offerBox->setSpacing(0);
  offerBox->addWidget(offer, 0, Qt::AlignCenter);
  offerBox->addWidget(register_, 0, Qt::AlignCenter);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(5);
  layout->addWidget(title, 0, Qt::AlignCenter);
  layout->addSpacing(5);
  layout->addWidget(status, 0, Qt::AlignTop);
  layout->addSpacing(5);
  layout->addLayout(form);
  layout->addSpacing(20);
  layout->addLayout(offerBox);
  layout->addSpacing(5);

  connect(login_, &QPushButton::clicked, this, &LoginView::processLoginClick);
  connect(register_, &QPushButton::clicked, this, &LoginView::showRegister);
  connect(this, &LoginView::loginResponseArrived, this, &LoginView::processLoginResponse);
  connect(account_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
  // click() does nothing on a disabled button, so Return cannot start a second request during a
  // wait.
  connect(password_, &QLineEdit::returnPressed, login_, &QPushButton::click);
}

QWidget* LoginView::firstField() const { return account_; }

void LoginView::resetForm() {
  showStatus(QString());
  account_->setText(QString());
  password_->setText(QString());
  login_->setDown(false);
  register_->setDown(false);
  account_->setFocus();
}

// endRequest() calls this after enabling the inputs, as a disabled widget cannot take the focus,
// and before it shows the failure's message.
void LoginView::keepForRetry() {
  password_->setText(QString());
  login_->setDown(false);
  register_->setDown(false);
  if (account_->hasText()) {
    password_->setFocus();
  } else {
    account_->setFocus();
  }
}

// Stops at the first empty field: with both empty, only the username message shows.
bool LoginView::validateInput() {
  if (!account_->hasText()) {
    showStatus(QStringLiteral("Please, enter username"));
    return false;
  }
  if (!password_->hasText()) {
    showStatus(QStringLiteral("Please, enter password"));
    return false;
  }
  return true;
}

void LoginView::processLoginClick() {
  if (!validateInput()) return;
  // Both texts are copied before beginRequest() emits clicked(), so nothing its receivers do to
  // the fields changes what is sent.
  const std::string account = account_->realText().toUtf8().toStdString();
  const std::string password = password_->realText().toUtf8().toStdString();
  beginRequest();
  core2::account_manager& accounts = core2::account_manager::instance();
  accounts.login(
      account, password, accounts.device_name(),
      toGuiThread<int, const std::string&>(this, [this](int code, const std::string& text) {
        Q_EMIT loginResponseArrived(code, text);
      }));
}

// By the time loggedIn() goes out, endRequest() has already emptied the form and ended the wait.
void LoginView::processLoginResponse(int code, const std::string& text) {
  if (endRequest(code, text)) Q_EMIT loggedIn();
}
