// The account forms' fixed rules: the line shown for each result code and
// the e-mail address rule.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "account_result_text.h"
#include "email_pattern.h"

namespace {

// accountResultText returns whether a line is to be shown at all and writes that line through its
// pointer. The known codes 3002, 3003 and 3102 get fixed wording in place of the service's own.
// For other codes the service's text is used if there is any and the number if not, so 1001 with
// "unknown device" shows that text while 500 with none shows "Server error (500)". Code 0x8000
// shows its text as it is, even empty.
TEST(AccountResultText, EachCodeGetsItsLine) {
  struct Case {
    int code;
    std::string text;
    bool shown;
    QString line;
  };
  const Case cases[] = {
      {0, "ann", false, QString()},
      {3002, "wrong user name or password", true, QStringLiteral("Wrong username or password!")},
      {3003, "the account exists", true, QStringLiteral("Account already exists!")},
      {3102, "password mismatch", true, QStringLiteral("Password mismatch!")},
      {0x8000, "zero", true, QStringLiteral("zero")},
      {0x8000, "", true, QString()},
      {-6, "", true, QStringLiteral("Internet connection failed. Try again later.")},
      {-7, "Cannot unregister while sync is in progress.", true,
       QStringLiteral("Cannot unregister while sync is in progress.")},
      {500, "", true, QStringLiteral("Server error (500)")},
      {-32601, "", true, QStringLiteral("Server error (-32601)")},
      {1001, "unknown device", true, QStringLiteral("unknown device")},
      // The service's text is UTF-8.
      {4000, "Mot de passe oubli\xc3\xa9", true, QStringLiteral("Mot de passe oubli\u00e9")},
  };
  for (const Case& c : cases) {
    // The marker text tells a line set to empty from a line never written; without it the row with
    // 0x8000 and no text would pass either way.
    QString line = QStringLiteral("untouched");
    EXPECT_EQ(accountResultText(c.code, c.text, &line), c.shown) << c.code;
    if (c.shown) {
      EXPECT_EQ(line, c.line) << c.code;
    }
  }
}

// The pattern has to cover the whole text, so one blank before or after a good address makes it
// invalid. Capitals are accepted in the name and in the domain.
TEST(EmailPattern, LowerCaseAddressesOnlyAndTheWholeText) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"ann@example.org", true},
      {"ann.lee+music@mail.example.co.uk", true},
      {"a_b-c@x-y.org", true},
      {"\"ann(lee)\"@example.org", true},
      {"\"ann lee\"@example.org", false},  // no blank in a quoted name
      {"ann@[192.168.0.1]", true},
      {"Ann@example.org", true},
      {"ann@Example.org", true},
      {"Listener@Example.org", true},
      {"", false},
      {"ann", false},
      {"ann@", false},
      {"@example.org", false},
      {"ann@example", false},  // a domain has a dot
      {"ann@example.org ", false},
      {" ann@example.org", false},
      {"ann@@example.org", false},
      {"ann@[300.1.1.1]", false},
      {"ann..lee@example.org", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isEmailAddress(QString::fromUtf8(c.text)), c.valid) << c.text;
  }
  // The flag is checked on the pattern itself as well, since other users of emailPattern() depend
  // on it without going through isEmailAddress.
  EXPECT_EQ(emailPattern().caseSensitivity(), Qt::CaseInsensitive);
}

}  // namespace
