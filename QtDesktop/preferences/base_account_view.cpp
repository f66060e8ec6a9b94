#include "base_account_view.h"

#include <QLabel>
#include <QShowEvent>

#include "account_form_parts.h"
#include "account_result_text.h"
#include "theme_manager.h"

BaseAccountView::BaseAccountView(QWidget* parent) : QWidget(parent) {
  // The status line wraps at this width, so the height it needs is known
  // when its text is set.
  setFixedWidth(account_form::kFormWidth);
}

void BaseAccountView::setBackground(const QString& objectName, const QString& selector) {
  setObjectName(objectName);
  setStyleSheet(
      QStringLiteral("%1 { background: %2; }")
          .arg(selector, ThemeManager::instance()->color(QStringLiteral("darkBackground")).name()));
  setAttribute(Qt::WA_StyledBackground);
}

QString BaseAccountView::statusText() const { return status_ ? status_->text() : QString(); }

void BaseAccountView::showEvent(QShowEvent* event) {
  if (resetOnShow_) resetForm();
  QWidget::showEvent(event);
  firstField()->setFocus();
}

void BaseAccountView::showStatus(const QString& text) {
  if (!status_) return;
  status_->setText(text);
  // A long message takes more lines: the form, and the panel with it, grow
  // instead of cutting off the buttons below.
  status_->setMinimumHeight(text.isEmpty() ? 0 : status_->heightForWidth(width()));
}

void BaseAccountView::beginRequest() {
  for (QWidget* input : inputs_) input->setEnabled(false);
  resetOnShow_ = false;
  showStatus(QStringLiteral("Waiting for server..."));
  Q_EMIT clicked();
}

bool BaseAccountView::endRequest(int code, const std::string& text) {
  QString message;
  const bool failed = accountResultText(code, text, &message);
  for (QWidget* input : inputs_) input->setEnabled(true);
  resetOnShow_ = true;
  if (failed) {
    keepForRetry();
    showStatus(message);
  } else {
    resetForm();
    firstField()->setFocus();
  }
  return !failed;
}
