// update_check: the program's check for a newer version. Harmovanta has no
// update feed, so the quiet check at start does nothing, and a check the
// user asks for says so in an information box.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_
#define HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_

#include <QString>

namespace update_check {

// The text of the box a user-asked check shows.
QString noFeedText();

void init();
// Checks for updates with a user interface. `userAsked` false is the quiet
// check at start: it shows nothing.
void check_with_ui(bool userAsked = true);
void cleanup();

}  // namespace update_check

#endif  // HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_
