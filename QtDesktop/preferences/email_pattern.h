// The e-mail address rule of the account-creation forms: the widely
// published RFC 5322 expression in its lower-case form (letters a to z
// only in the local part and the domain; a quoted local part and a
// bracketed address literal are admitted), matched against the whole text
// without regard to case: "Listener@Example.org" is an address.
//
// Threads: GUI thread (QRegExp keeps match state).
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_EMAIL_PATTERN_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_EMAIL_PATTERN_H_

#include <QRegExp>
#include <QString>

// The expression, built once for the process.
const QRegExp& emailPattern();
// Whether the whole of `text` is an address by that rule.
bool isEmailAddress(const QString& text);

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_EMAIL_PATTERN_H_
