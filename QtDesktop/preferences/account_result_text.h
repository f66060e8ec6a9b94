// accountResultText: the line the account forms show for the outcome of a
// log-in, account creation or log-out, as the account manager reports it
// (code, UTF-8 text). Success (0) has no line: the form reports it to its
// dialog instead. Known service codes get their own wording, -6 (no reply)
// the advice to try again, 0x8000 the service's own message; any other
// code shows the service's message, or "Server error (<code>)" without one.
//
// Threads: any.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_RESULT_TEXT_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_RESULT_TEXT_H_

#include <QString>
#include <string>

// The service's account error codes.
enum AccountResultCode {
  kAccountWrongLogin = 3002,
  kAccountExists = 3003,
  kAccountPasswordMismatch = 3102,
};

// False for success; otherwise true with the line in `message`.
bool accountResultText(int code, const std::string& text, QString* message);

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_RESULT_TEXT_H_
