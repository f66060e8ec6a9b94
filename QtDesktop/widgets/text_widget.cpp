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
  QLabel::setText(elideRight(contentsRect().width(), fullText_, font()));
}

QSize TextWidget::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return QSize(metrics.horizontalAdvance(fullText_), metrics.height());
}
