/*
 * Answers a user's request for an update check with a modal information box; a check nobody asked
 * for returns before any box is built. init and cleanup are empty.
 */
#include "update_check.h"

#include <QMessageBox>

#include "message_box_style.h"

namespace update_check {

QString noFeedText() {
  return QStringLiteral(
      "No update feed is configured for this build of Harmovanta,\n"
      "so it cannot check for updates.");
}

void init() {}

void check_with_ui(bool userAsked) {
  if (!userAsked) return;
  QMessageBox box(QMessageBox::Information, QStringLiteral("Check for updates"), noFeedText(),
                  QMessageBox::Ok);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  styleMessageBox(&box);
  box.exec();
}

void cleanup() {}

}  // namespace update_check
