#include "sync_line_edit.h"

#include <QColor>
#include <QFont>

#include "theme_manager.h"

namespace {

// A disabled field (a form waiting for the server, the device name while
// logged in) is drawn well below the placeholder's alpha.
constexpr int kDisabledAlphaPercent = 40;

const char kStyleTemplate[] =
    "QLineEdit {   border: none;   padding-left: %1;   padding-right: %1;   background: "
    "transparent;   min-height: %2px;   max-height: %2px;   font-family: \"%3\";   font-size: "
    "%4pt;   color: rgba(%5, %6, %7, %8%);}QLineEdit:!active {   color: rgba(%5, %6, %7, %9%);}"
    "QLineEdit:disabled {   color: rgba(%5, %6, %7, %10%);}";

QString fieldStyleSheet(const QFont& font, const QColor& color, int activeAlpha,
                        int inactiveAlpha) {
  return QString::fromLatin1(kStyleTemplate)
      .arg(10)
      .arg(26)
      .arg(font.family())
      .arg(font.pointSize())
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(activeAlpha)
      .arg(inactiveAlpha)
      .arg(kDisabledAlphaPercent);
}

}  // namespace

SyncLineEdit::SyncLineEdit(QWidget* parent) : LineEdit(parent) {
  ThemeManager* themes = ThemeManager::instance();
  const QFont font = themes->font(QStringLiteral("syncText"));
  const QColor color = themes->color(QStringLiteral("syncText"));
  const int alpha = themes->lineEditAlphaPercent();
  textSheet_ = fieldStyleSheet(font, color, 100, alpha);
  placeholderSheet_ = fieldStyleSheet(font, color, alpha, alpha);
  // The base showed its placeholder in its own style; show it in ours.
  setText(QString());
}
