/*
 * Builds the account-creation form and runs its request. A click passes through validateInput(),
 * which reports one fault at a time without asking the service; valid input is copied out, the
 * form is locked by beginRequest() and the account manager is called. The result arrives as
 * createAccountResponseArrived on the GUI thread, where endRequest() empties the form or keeps it
 * for another try. Success is announced as loggedIn(), the same signal the log-in form uses, so
 * the panel treats a new account as logged in.
 */
#include "register_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/account_manager.h"
#include "account_form_parts.h"
#include "email_pattern.h"
#include "gui_completion.h"
#include "push_button.h"
#include "sync_line_edit.h"

RegisterView::RegisterView(QWidget* parent) : BaseAccountView(parent) {
  setBackground(QStringLiteral("RegisterView"), QStringLiteral("QWidget#RegisterView"));

  QLabel* title = account_form::titleLabel(QStringLiteral("Register new account"), this);
  QLabel* status = account_form::statusLabel(this);
  email_ = account_form::field(QStringLiteral("Email Address"), false, this);
  account_ = account_form::field(QStringLiteral("Account"), false, this);
  password_ = account_form::field(QStringLiteral("Password"), true, this);
  confirmation_ = account_form::field(QStringLiteral("Confirm Password"), true, this);
  create_ = account_form::button(QStringLiteral("Create"), this);
  QLabel* offer =
      account_form::offerLabel(QStringLiteral("or if you already have an account"), this);
  login_ = account_form::button(QStringLiteral("Log In"), this);
  setStatusLabel(status);
  // Includes the button that leads back to the log-in form, so the user cannot leave this one
  // while the service is working.
  setInputs({email_, account_, password_, confirmation_, create_, login_});

  QVBoxLayout* form = new QVBoxLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(5);
  // The casts give the list one element type, as fields and buttons are of different classes. The
  // order here is the order on screen, and the Return key connections below follow it.
  for (QWidget* widget : {static_cast<QWidget*>(email_), static_cast<QWidget*>(account_),
                          static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_),
                          static_cast<QWidget*>(create_)}) {
    form->addWidget(widget, 0, Qt::AlignCenter);
  }

  QVBoxLayout* offerBox = new QVBoxLayout;
  offerBox->setContentsMargins(0, 0, 0, 0);
  offerBox->setSpacing(0);
  offerBox->addWidget(offer, 0, Qt::AlignCenter);
  offerBox->addSpacing(5);
  offerBox->addWidget(login_, 0, Qt::AlignCenter);
  offerBox->addSpacing(5);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(5);
  layout->addWidget(title, 0, Qt::AlignCenter);
  layout->addSpacing(5);
  layout->addWidget(status);  // its text is centred
  layout->addSpacing(5);
  layout->addLayout(form);
  layout->addSpacing(10);
  layout->addLayout(offerBox);

  connect(create_, &QPushButton::clicked, this, &RegisterView::processCreateButtonClick);
  connect(login_, &QPushButton::clicked, this, &RegisterView::showLogIn);
  connect(this, &RegisterView::createAccountResponseArrived, this,
          &RegisterView::processCreateAccountResponse);
  connect(email_, &QLineEdit::returnPressed, account_, [this] { account_->setFocus(); });
  connect(account_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
  connect(password_, &QLineEdit::returnPressed, confirmation_,
          [this] { confirmation_->setFocus(); });
  connect(confirmation_, &QLineEdit::returnPressed, create_, &QPushButton::click);
}

QWidget* RegisterView::firstField() const { return email_; }

void RegisterView::resetForm() {
  showStatus(QString());
  for (SyncLineEdit* field : {email_, account_, password_, confirmation_})
    field->setText(QString());
  create_->setDown(false);
  login_->setDown(false);
  email_->setFocus();
}

// Keeps all four fields, both passwords included, so after a refusal such as a name already taken
// the user changes only what is wrong. The focus still goes back to the first field.
void RegisterView::keepForRetry() {
  create_->setDown(false);
  login_->setDown(false);
  email_->setFocus();
}

// The checks run from the top field down and the first fault wins. With a valid address, a name,
// "abc" as password and "abd" as confirmation, the first four pass and the last reports the
// mismatch.
bool RegisterView::validateInput() {
  QString fault;
  if (!email_->hasText() || !isEmailAddress(email_->realText())) {
    fault = QStringLiteral("Invalid e-mail");
  } else if (!account_->hasText()) {
    fault = QStringLiteral("Please, enter username");
  } else if (!password_->hasText()) {
    fault = QStringLiteral("Please, enter password");
  } else if (!confirmation_->hasText()) {
    fault = QStringLiteral("Please, enter password confirmation");
  } else if (confirmation_->realText() != password_->realText()) {
    fault = QStringLiteral("Password confirmation does not match");
  }
  // The status line is left alone on success, since beginRequest() replaces its text right after.
  if (fault.isEmpty()) return true;
  showStatus(fault);
  return false;
}

void RegisterView::processCreateButtonClick() {
  if (!validateInput()) return;
  // The confirmation is not sent; it has done its work once validateInput() found it equal to the
  // password.
  const std::string account = account_->realText().toUtf8().toStdString();
  const std::string password = password_->realText().toUtf8().toStdString();
  const std::string email = email_->realText().toUtf8().toStdString();
  beginRequest();
  core2::account_manager& accounts = core2::account_manager::instance();
  accounts.create_account(
      account, password, email, accounts.device_name(),
      toGuiThread<int, const std::string&>(this, [this](int code, const std::string& text) {
        Q_EMIT createAccountResponseArrived(code, text);
      }));
}

void RegisterView::processCreateAccountResponse(int code, const std::string& text) {
  if (endRequest(code, text)) Q_EMIT loggedIn();
}
