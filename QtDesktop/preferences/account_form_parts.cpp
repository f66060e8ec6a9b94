/*
 * Builds the widgets of the account forms and styles them from the ThemeManager singleton. Each
 * builder returns a new widget created with the caller's parent, which owns it under Qt's rules;
 * with a null parent the caller must delete it. The three label builders share one helper, and the
 * button builder applies the caption style sheet before measuring. Theme values are read at the
 * time of the call, so a widget keeps the look it was built with.
 */
#include "account_form_parts.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <algorithm>

#include "push_button.h"
#include "sync_line_edit.h"
#include "theme_manager.h"

namespace account_form {

namespace {

// One theme key selects both the font and the colour. The colour goes into the style sheet as
// #rrggbb text, which drops any alpha.
QLabel* label(const QString& text, const QString& themeKey, QWidget* parent) {
  ThemeManager* themes = ThemeManager::instance();
  QLabel* out = new QLabel(text, parent);
  out->setFont(themes->font(themeKey));
  out->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(themes->color(themeKey).name()));
  return out;
}

}  // namespace

QLabel* titleLabel(const QString& text, QWidget* parent) {
  return label(text, QStringLiteral("bigLabel"), parent);
}

QLabel* statusLabel(QWidget* parent) {
  QLabel* out = label(QString(), QStringLiteral("smallLabel"), parent);
  out->setWordWrap(true);
  out->setAlignment(Qt::AlignHCenter);
  return out;
}

QLabel* offerLabel(const QString& text, QWidget* parent) {
  return label(text, QStringLiteral("smallLabel"), parent);
}

SyncLineEdit* field(const QString& placeholder, bool password, QWidget* parent) {
  SyncLineEdit* out = new SyncLineEdit(parent);
  out->setPlaceholder(placeholder);
  if (password) out->setPasswordMode(true);
  out->setFixedWidth(kFieldWidth);
  return out;
}

QString buttonStyleSheet() {
  ThemeManager* themes = ThemeManager::instance();
  const QFont font = themes->font(QStringLiteral("formButton"));
  const QString family = font.family();
  const QString size = QString::number(font.pointSize());
  // A disabled button (a form waiting for the server) fades its caption
  // with its face.
  const QColor caption = themes->color(QStringLiteral("formButton"));
  // The six-string arg() fills %1 to %6 in one pass. Each later arg() replaces the lowest marker
  // left, so red, green and blue must follow in that order to land in %7, %8 and %9.
  return QStringLiteral(
             "QPushButton {   margin: none;   border: none;   background: transparent;   "
             "color: %1;   font-family: \"%2\";   font-size: %3pt;}QPushButton:pressed {   "
             "margin: none;   border: none;   background: transparent;   color: %4;   "
             "font-family: \"%5\";   font-size: %6pt;}QPushButton:disabled {   color: rgba(%7, "
             "%8, %9, 45%);}")
      .arg(caption.name(), family, size,
           themes->color(QStringLiteral("formButtonHighlight")).name(), family, size)
      .arg(caption.red())
      .arg(caption.green())
      .arg(caption.blue());
}

PushButton* button(const QString& text, QWidget* parent) {
  PushButton* out = new PushButton(text, parent);
  out->setPixmapBase(QStringLiteral("form_button"));
  out->setStyleSheet(buttonStyleSheet());
  // Wide enough for its caption as the style lays it out, with room for
  // the rounded ends of the face.
  out->ensurePolished();
  // A hint of 100 gives max(140, 124) = 140, while 130 gives 154. The width is fixed here, so a
  // longer caption set later does not widen the button.
  out->setFixedWidth(std::max(kButtonWidth, out->sizeHint().width() + 24));
  return out;
}

}  // namespace account_form
