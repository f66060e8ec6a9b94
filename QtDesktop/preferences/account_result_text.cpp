/*
 * Turns an account result code and the service's text into a line for the user, choosing between
 * fixed wording and the service's own message.
 */
#include "account_result_text.h"

#include "account/account_manager.h"

bool accountResultText(int code, const std::string& text, QString* message) {
  // The explicit length means the text needs no terminating NUL.
  const QString serverText = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  switch (code) {
    case 0:
      // Success leaves `message` untouched, so callers must check the return value before using
      // it.
      return false;
    case kAccountWrongLogin:
      *message = QStringLiteral("Wrong username or password!");
      return true;
    case kAccountExists:
      *message = QStringLiteral("Account already exists!");
      return true;
    case kAccountPasswordMismatch:
      *message = QStringLiteral("Password mismatch!");
      return true;
    // Unlike the default case, this one has no fallback: empty service text gives an empty line.
    case core2::account_manager::register_error_zero:
      *message = serverText;
      return true;
    case core2::account_manager::no_reply:
      *message = QStringLiteral("Internet connection failed. Try again later.");
      return true;
    default:
      *message = serverText.isEmpty() ? QStringLiteral("Server error (%1)").arg(code) : serverText;
      return true;
  }
}
