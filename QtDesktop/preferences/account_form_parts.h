// The parts the account forms are assembled from, in the theme's look:
// the title in the "bigLabel" font and colour, the status line and the
// offer labels in "smallLabel", the text fields (SyncLineEdit) of one
// width, and the "form_button" push buttons with their caption style.
// The sync tab's account forms take their fields and buttons from here too.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_FORM_PARTS_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_FORM_PARTS_H_

#include <QString>

class PushButton;
class QLabel;
class QWidget;
class SyncLineEdit;

namespace account_form {

// Width of a whole form, of its text fields and (at least) of its buttons.
constexpr int kFormWidth = 300;
constexpr int kFieldWidth = 220;
constexpr int kButtonWidth = 140;

QLabel* titleLabel(const QString& text, QWidget* parent);
// Word-wrapped and centred; empty until a form has something to say.
QLabel* statusLabel(QWidget* parent);
// "or register a new account" and the like: one line.
QLabel* offerLabel(const QString& text, QWidget* parent);
SyncLineEdit* field(const QString& placeholder, bool password, QWidget* parent);
// A "form_button" push button with the form buttons' caption style.
PushButton* button(const QString& text, QWidget* parent);
// The caption style of the form buttons.
QString buttonStyleSheet();

}  // namespace account_form

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_ACCOUNT_FORM_PARTS_H_
