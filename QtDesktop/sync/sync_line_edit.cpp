/*
 * Builds two style sheets that differ only in the opacity of the active text, and starts the field
 * with the placeholder one. The base class can fetch either through the overridden getters.
 */
#include "sync_line_edit.h"

#include <QColor>
#include <QFont>

#include "theme_manager.h"

namespace {

QString sheet(const QFont& font, const QColor& color, int alpha, int inactiveAlpha) {
  // Each arg() fills every copy of the lowest marker left, so the calls must stay in marker order:
  // 10 becomes both paddings, 26 both heights.
  return QStringLiteral(
             "QLineEdit {   border: none;   padding-left: %1;   padding-right: %1;   background: "
             "transparent;   min-height: %2px;   max-height: %2px;   font-family: \"%3\";   "
             "font-size: %4pt;   color: rgba(%5, %6, %7, %8%);}QLineEdit:!active {   color: "
             "rgba(%5, %6, %7, %9%);}")
      .arg(10)
      .arg(26)
      .arg(font.family())
      .arg(font.pointSize())
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(alpha)
      .arg(inactiveAlpha);
}

}  // namespace

SyncLineEdit::SyncLineEdit(QWidget* parent) : LineEdit(parent) {
  ThemeManager* themes = ThemeManager::instance();
  const QFont font = themes->font(QStringLiteral("syncText"));
  const QColor color = themes->color(QStringLiteral("syncText"));
  const int dimmed = themes->lineEditAlphaPercent();
  // Typed text is opaque only while the window is active; the placeholder is dimmed either way.
  textSheet_ = sheet(font, color, 100, dimmed);
  placeholderSheet_ = sheet(font, color, dimmed, dimmed);
  setStyleSheet(placeholderSheet_);
}
