// What the sync tab's two account forms share: the device-name field
// (showing the stored device name until the user types another) and the
// message box that tells the outcome of a request (nothing for success).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_FORM_PARTS_H_
#define HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_FORM_PARTS_H_

#include <QString>

class QWidget;
class SyncLineEdit;

namespace sync_form {

// A field whose placeholder is the stored device name; its text() is the
// name to send (the typed one, or the stored one while nothing is typed).
SyncLineEdit* deviceNameField(QWidget* parent);

// For a result code other than 0, a box titled `title` over the window of
// `parent`: "Internet connection failed. Try again later." for no reply,
// "Invalid account" for a wrong login, "Server error (<code>)" otherwise.
// True for success.
bool tellResult(QWidget* parent, const QString& title, int code);

}  // namespace sync_form

#endif  // HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_FORM_PARTS_H_
