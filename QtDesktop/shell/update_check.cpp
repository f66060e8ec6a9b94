#include "update_check.h"

#include <QMessageBox>

#include "message_box_style.h"

#ifndef HARMOVANTA_UPDATE_FEED
#define HARMOVANTA_UPDATE_FEED ""
#endif

namespace update_check {

QString noFeedText() {
  return QStringLiteral(
      "No update feed is configured for this build of Harmovanta,\n"
      "so it cannot check for updates.");
}

bool hasFeed() { return HARMOVANTA_UPDATE_FEED[0] != '\0'; }

void init() {}

void check_with_ui(bool userAsked) {
  if (hasFeed() || !userAsked) return;
  QMessageBox box(QMessageBox::Information, QStringLiteral("Check for updates"), noFeedText(),
                  QMessageBox::Ok);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  styleMessageBox(&box);
  box.exec();
}

void cleanup() {}

}  // namespace update_check
