#include "line_edit.h"

#include <QPainter>

#include "painting.h"
#include "theme_manager.h"

namespace {

const char kStyleTemplate[] =
    "QLineEdit {   border: none;   background: transparent;   color: %1;   font-family: "
    "\"%2\";   font-size: %3pt;}QLineEdit:!active {   color: %4;}";

}  // namespace

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {
  ThemeManager* themes = ThemeManager::instance();
  const QFont font = themes->font(QStringLiteral("userText"));
  const QColor color = themes->color(QStringLiteral("userText"));
  const QString style = QString::fromLatin1(kStyleTemplate);
  textStyleSheet_ =
      style.arg(color.name(), font.family(), QString::number(font.pointSize()), color.name());
  const QString inactive = QStringLiteral("rgba(%1, %2, %3, %4%)")
                               .arg(color.red())
                               .arg(color.green())
                               .arg(color.blue())
                               .arg(themes->lineEditAlphaPercent());
  placeholderStyleSheet_ =
      style.arg(color.name(), font.family(), QString::number(font.pointSize()), inactive);
  showPlaceholder();
  connect(this, &QLineEdit::textChanged, this, &LineEdit::onTextChanged);
  connect(this, &QLineEdit::textEdited, this, &LineEdit::onTextEdited);
  connect(this, &QLineEdit::cursorPositionChanged, this, &LineEdit::onPositionChanged);
}

QString LineEdit::placeholderStyleSheet() const { return placeholderStyleSheet_; }

QString LineEdit::textStyleSheet() const { return textStyleSheet_; }

void LineEdit::updateEchoMode() {
  setEchoMode(passwordMode_ && !realText_.isEmpty() ? QLineEdit::Password : QLineEdit::Normal);
}

void LineEdit::showPlaceholder() {
  updateEchoMode();
  QLineEdit::setText(placeholder_);
  setStyleSheet(placeholderStyleSheet());
}

void LineEdit::showText() {
  updateEchoMode();
  QLineEdit::setText(realText_);
  setStyleSheet(textStyleSheet());
}

void LineEdit::setText(const QString& text) {
  realText_ = text;
  if (realText_.isEmpty()) {
    showPlaceholder();
  } else {
    showText();
  }
}

void LineEdit::setPasswordMode(bool on) {
  passwordMode_ = on;
  updateEchoMode();
}

void LineEdit::setPlaceholder(const QString& placeholder) {
  placeholder_ = placeholder;
  onTextEdited(QString());
}

void LineEdit::onTextChanged(const QString&) {}

void LineEdit::onTextEdited(const QString& text) {
  if (realText_.isEmpty()) {
    // The placeholder was showing with the cursor at 0: what was typed
    // stands in front of it.
    if (text.length() > placeholder_.length()) {
      realText_ = text.left(text.length() - placeholder_.length());
      showText();
    } else {
      showPlaceholder();
    }
  } else if (!text.isEmpty()) {
    realText_ = text;
  } else {
    realText_.clear();
    showPlaceholder();
  }
}

void LineEdit::onPositionChanged(int, int) {
  if (realText_.isEmpty()) setCursorPosition(0);
}

void LineEdit::focusInEvent(QFocusEvent* event) {
  if (realText_.isEmpty()) {
    showPlaceholder();
    QLineEdit::focusInEvent(event);
    setCursorPosition(0);
  } else {
    showText();
    QLineEdit::focusInEvent(event);
  }
}

void LineEdit::focusOutEvent(QFocusEvent* event) {
  if (realText_.isEmpty()) showPlaceholder();
  QLineEdit::focusOutEvent(event);
}

void LineEdit::paintEvent(QPaintEvent* event) {
  {
    ThemeManager* themes = ThemeManager::instance();
    QPainter painter(this);
    drawNineSlice(&painter, rect(), themes->pixmap(QStringLiteral("textbox_top_left.png")),
                  themes->pixmap(QStringLiteral("textbox_top_middle.png")),
                  themes->pixmap(QStringLiteral("textbox_top_right.png")),
                  themes->pixmap(QStringLiteral("textbox_bottom_left.png")),
                  themes->pixmap(QStringLiteral("textbox_bottom_middle.png")),
                  themes->pixmap(QStringLiteral("textbox_bottom_right.png")),
                  themes->pixmap(QStringLiteral("textbox_left_middle.png")),
                  themes->pixmap(QStringLiteral("textbox_right_middle.png")),
                  themes->pixmap(QStringLiteral("textbox_fill.png")));
  }
  QLineEdit::paintEvent(event);
}
