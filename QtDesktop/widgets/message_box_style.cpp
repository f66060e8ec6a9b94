/*
 * Builds one style sheet from the theme's colours and sets it on the given box, so the look stays
 * as it was at the time of the call.
 */
#include "message_box_style.h"

#include <QMessageBox>

#include "theme_manager.h"

namespace {

const char kBoxStyle[] =
    "QMessageBox {   background: %1;}"
    "QMessageBox QLabel {   color: %2;   background: transparent;}"
    "QMessageBox QPushButton {   background: %3;   color: %2;   border: 1px solid %4;"
    "   padding: 4px 16px;   min-width: 60px;}"
    "QMessageBox QPushButton:pressed, QMessageBox QPushButton:focus {   background: %4;}";

}  // namespace

void styleMessageBox(QMessageBox* box) {
  ThemeManager* theme = ThemeManager::instance();
  auto name = [theme](const char* key) { return theme->color(QLatin1String(key)).name(); };
  // All four colours go in by one arg call; %2 and %4 each fill two places.
  box->setStyleSheet(QString::fromLatin1(kBoxStyle).arg(
      name("darkBackground"), name("menuText"), name("menuBackground"), name("menuSelected")));
}
