/*
 * Builds the device-name field and turns an account result code into a message box and a yes or no
 * for the caller.
 */
#include "sync_form_parts.h"

#include <QMessageBox>
#include <QWidget>
#include <string>

#include "account/account_manager.h"
#include "account_result_text.h"
#include "sync_line_edit.h"

namespace sync_form {

SyncLineEdit* deviceNameField(QWidget* parent) {
  SyncLineEdit* field = new SyncLineEdit(parent);
  const std::string stored = core2::account_manager::instance().device_name();
  const QString name = QString::fromUtf8(stored.data(), static_cast<int>(stored.size()));
  field->setPlaceholder(name);
  // While nothing is typed, text() yields the placeholder just set, so Qt's own placeholder text
  // gets the same name; setPlaceholder() has to come first.
  field->setPlaceholderText(field->text());
  return field;
}

bool tellResult(QWidget* parent, const QString& title, int code) {
  // The box blocks until it is closed; its owner is the form's top-level window, or none for a
  // null parent.
  QWidget* window = parent ? parent->window() : nullptr;
  switch (code) {
    case 0:
      return true;
    case core2::account_manager::no_reply:
      QMessageBox::critical(window, title,
                            QStringLiteral("Internet connection failed. Try again later."));
      return false;
    case kAccountWrongLogin:
      QMessageBox::warning(window, title, QStringLiteral("Invalid account"));
      return false;
    default:
      QMessageBox::critical(window, title, QStringLiteral("Server error (%1)").arg(code));
      return false;
  }
}

}  // namespace sync_form
