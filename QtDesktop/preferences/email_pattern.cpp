#include "email_pattern.h"

namespace {

// The widely published RFC 5322 address expression, lower-case form.
const char kPattern[] =
    R"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01)re"
    R"re(-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*"))re"
    R"re(@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:()re"
    R"re(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0)re"
    R"re(-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x0)re"
    R"re(1-\x09\x0b\x0c\x0e-\x7f])+)\]))re";

}  // namespace

const QRegExp& emailPattern() {
  // Addresses are typed in any case ("Listener@Example.org"): the
  // lower-case expression is matched without regard to case.
  static const QRegExp pattern(QString::fromLatin1(kPattern), Qt::CaseInsensitive, QRegExp::RegExp);
  return pattern;
}

bool isEmailAddress(const QString& text) { return emailPattern().exactMatch(text); }
