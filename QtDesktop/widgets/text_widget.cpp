#include "text_widget.h"

#include <QFontMetrics>

#include "painting.h"

TextWidget::TextWidget(QWidget* parent) : QLabel(parent) {}

void TextWidget::setText(const QString& text) {
  fullText_ = text;
  showElided();
}

void TextWidget::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  showElided();
}

void TextWidget::showElided() {
  // Qt's elision may cut a text that is exactly as wide as the room (its
  // measure differs from the advance by a pixel for some glyphs): a text
  // that fits by its advance, the size hint's measure, is shown whole.
  const int room = contentsRect().width();
  QLabel::setText(fontMetrics().horizontalAdvance(fullText_) <= room
                      ? fullText_
                      : elideRight(room, fullText_, font()));
}

QSize TextWidget::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return QSize(metrics.horizontalAdvance(fullText_), metrics.height());
}
