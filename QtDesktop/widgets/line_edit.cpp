/*
 * Keeps the real text apart from what the field displays, because an empty field displays its
 * placeholder as ordinary text. Changes of state go through `showDisplay`, which sets echo mode,
 * length limit, text and style together while `updatingDisplay_` silences the handler for text
 * changes. User edits arrive in `onTextEdited`, which separates typed characters from the
 * placeholder; text set by other code arrives in `onTextChanged`. The limit is compared with the
 * last one applied here to notice when a caller has set a new one.
 */
#include "line_edit.h"

#include <QPainter>
#include <algorithm>

#include "painting.h"
#include "theme_manager.h"

namespace {

// %4 is the colour used while the window is inactive: real text keeps its normal colour there, the
// placeholder becomes translucent.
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
  // The four-argument `arg` replaces all markers in one pass, so the percent sign within
  // `inactive` is not taken for one.
  placeholderStyleSheet_ =
      style.arg(color.name(), font.family(), QString::number(font.pointSize()), inactive);
  // Runs before the signals are connected. A virtual call in a constructor stays in this class, so
  // a derived placeholder style first applies at the next display.
  showPlaceholder();
  connect(this, &QLineEdit::textChanged, this, &LineEdit::onTextChanged);
  connect(this, &QLineEdit::textEdited, this, &LineEdit::onTextEdited);
  connect(this, &QLineEdit::cursorPositionChanged, this, &LineEdit::onPositionChanged);
}

QString LineEdit::placeholderStyleSheet() const { return placeholderStyleSheet_; }

QString LineEdit::textStyleSheet() const { return textStyleSheet_; }

void LineEdit::updateEchoMode() {
  // Depends on `realText_`, not on the display, so that has to be up to date before the call.
  setEchoMode(passwordMode_ && !realText_.isEmpty() ? QLineEdit::Password : QLineEdit::Normal);
}

void LineEdit::applyMaxLength() {
  // A limit that differs from ours was set from outside: it is the user's.
  if (maxLength() != appliedMaxLength_) userMaxLength_ = maxLength();
  // While the placeholder shows, typed characters stand in front of it: the
  // field must take the user's limit on top of the placeholder.
  appliedMaxLength_ = realText_.isEmpty()
                          ? static_cast<int>(std::min<qint64>(
                                kNoLimit, qint64(userMaxLength_) + placeholder_.length()))
                          : userMaxLength_;
  QLineEdit::setMaxLength(appliedMaxLength_);
}

void LineEdit::showDisplay(const QString& text, const QString& styleSheet) {
  updatingDisplay_ = true;
  updateEchoMode();
  // The limit comes before the text, or the previous limit could cut the new display.
  applyMaxLength();
  QLineEdit::setText(text);
  setStyleSheet(styleSheet);
  updatingDisplay_ = false;
}

void LineEdit::showPlaceholder() { showDisplay(placeholder_, placeholderStyleSheet()); }

void LineEdit::showText() { showDisplay(realText_, textStyleSheet()); }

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
  // An empty edit ends in `showPlaceholder` whether or not there was real text.
  onTextEdited(QString());
}

void LineEdit::onTextChanged(const QString& text) {
  if (updatingDisplay_) return;
  if (maxLength() != appliedMaxLength_) {
    // The limit changed from outside, and QLineEdit may have cut the
    // display to it: keep the state, within the new limit.
    userMaxLength_ = maxLength();
    // For example, a new limit of 4 turns "abcdef" into "abcd"; a placeholder that was cut is
    // shown in full again.
    realText_ = realText_.left(userMaxLength_);
    realText_.isEmpty() ? showPlaceholder() : showText();
    return;
  }
  // A signal about a display that has changed since, or the user's own
  // edit (which onTextEdited takes care of).
  if (text != QLineEdit::text() || isModified()) return;
  // Set through QLineEdit::setText or the text property.
  if (text == (realText_.isEmpty() ? placeholder_ : realText_)) return;
  setText(text);
}

void LineEdit::onTextEdited(const QString& text) {
  if (realText_.isEmpty()) {
    // The placeholder was showing with the cursor at 0: what was typed
    // stands in front of it.
    if (text.length() > placeholder_.length()) {
      // With the placeholder "Search", typing "a" gives "aSearch": 7 - 6 leaves 1 character, "a".
      // Deleting from the placeholder makes the display shorter, so it is simply restored.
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
  // A new limit that cuts nothing sends no text change, so it is picked up here or on focus.
  if (!updatingDisplay_ && maxLength() != appliedMaxLength_) applyMaxLength();
  if (realText_.isEmpty()) setCursorPosition(0);
}

void LineEdit::focusInEvent(QFocusEvent* event) {
  if (maxLength() != appliedMaxLength_) applyMaxLength();
  if (realText_.isEmpty()) {
    showPlaceholder();
    QLineEdit::focusInEvent(event);
    // After the base call, which selects the whole text on Tab focus; moving the cursor removes
    // that selection from the placeholder.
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
    // The inner block ends this painter before QLineEdit opens its own on the same widget. The
    // frame comes first, so the text lies on top of it.
    ThemeManager* themes = ThemeManager::instance();
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(kDisabledFaceOpacity);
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
