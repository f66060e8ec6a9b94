/*
 * Builds a caption over a row of line edits and reaches the edits by index. The constructor makes
 * them all, and their number stays fixed afterwards. The text and completer methods go through
 * edit(), whose null result marks a bad index.
 */
#include "label_edit_group.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "line_edit.h"
#include "theme_manager.h"

namespace {

const char kCaptionStyle[] =
    "QLabel#textLabel {   background: transparent;   color: %1;   font-family: \"%2\";   "
    "font-size: %3pt;}";

}  // namespace

LabelEditGroup::LabelEditGroup(int count, const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(caption, this)) {
  caption_->setObjectName(QStringLiteral("textLabel"));
  const ThemeManager* theme = ThemeManager::instance();
  const QFont font = theme->font(QStringLiteral("titleBarInfoLabel"));
  caption_->setStyleSheet(
      QString::fromLatin1(kCaptionStyle)
          .arg(theme->color(QStringLiteral("titleBarInfoLabel")).name(), font.family())
          .arg(font.pointSize()));

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  for (int i = 0; i < count; ++i) {
    // The slash stands only between edits: a count of 2 gives edit, slash, edit, and a count of 1
    // gives no slash.
    if (i > 0) row->addWidget(new QLabel(QStringLiteral("/"), this));
    auto* edit = new LineEdit(this);
    // The group owns the edit as its parent; the list only serves the lookup by index.
    edits_.append(edit);
    row->addWidget(edit);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(caption_, 0, Qt::AlignLeft);
  layout->addLayout(row);
  // Spare height collects below the row, so the caption stays close to its edits.
  layout->addStretch();
}

LineEdit* LabelEditGroup::edit(int i) const {
  // Both ends are checked because QList does not accept an index out of range; with a count of 1
  // only 0 finds an edit.
  return i >= 0 && i < edits_.size() ? edits_[i] : nullptr;
}

QString LabelEditGroup::text(int i) const {
  const LineEdit* e = edit(i);
  return e != nullptr ? e->realText() : QString();
}

void LabelEditGroup::setText(const QString& text, int i) {
  if (LineEdit* e = edit(i)) e->setText(text);
}

void LabelEditGroup::setCompleter(QCompleter* completer, int i) {
  if (LineEdit* e = edit(i)) e->setCompleter(completer);
}

QCompleter* LabelEditGroup::completer(int i) const {
  const LineEdit* e = edit(i);
  return e != nullptr ? e->completer() : nullptr;
}
