// update_check: the program's check for a newer version. A feed address is
// configured at build time (HARMOVANTA_UPDATE_FEED); this build has none,
// so init and the start-up check do nothing, and a check the user asks for
// says in an information box that no update feed is configured.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_
#define HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_

#include <QString>

namespace update_check {

// The text of the box a user-asked check shows without a feed.
QString noFeedText();

bool hasFeed();
void init();
// Checks for updates with a user interface. `userAsked` false is the quiet
// check at start: it shows nothing without a feed.
void check_with_ui(bool userAsked = true);
void cleanup();

}  // namespace update_check

#endif  // HARMOVANTA_QTDESKTOP_SHELL_UPDATE_CHECK_H_
