/*
 * Stacks an icon, a spacer and a caption, and swaps the icon's pixmap on the base class's press
 * and release signals. Changing the pixmap, text or font ends in updateSize, which refits the
 * fixed sizes. Colour and spacing leave the width alone.
 */
#include "button_with_bottom_label.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "painting.h"

ButtonWithBottomLabel::ButtonWithBottomLabel(QWidget* parent)
    : Button(parent),
      icon_(new QLabel(this)),
      spacer_(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed)),
      text_(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(icon_, 0, Qt::AlignCenter);
  layout->addItem(spacer_);
  text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(text_, 0, Qt::AlignCenter);
  // Button updates its flag before emitting either signal, so updatePixmap can rely on
  // isPressed().
  connect(this, &Button::mousePress, this, &ButtonWithBottomLabel::updatePixmap);
  connect(this, &Button::mouseRelease, this, &ButtonWithBottomLabel::updatePixmap);
}

void ButtonWithBottomLabel::updatePixmap() {
  icon_->setPixmap(isPressed() ? pressedPixmap_ : pixmap_);
}

void ButtonWithBottomLabel::setPixmap(const QPixmap& pixmap) {
  pixmap_ = pixmap;
  updatePixmap();
  updateSize();
}

void ButtonWithBottomLabel::setPressedPixmap(const QPixmap& pixmap) {
  pressedPixmap_ = pixmap;
  // When not held, the pixmap is only stored; the next press shows it.
  if (isPressed()) updatePixmap();
}

void ButtonWithBottomLabel::setText(const QString& text) {
  text_->setText(text);
  updateSize();
}

void ButtonWithBottomLabel::setFont(const QFont& font) {
  text_->setFont(font);
  updateSize();
}

void ButtonWithBottomLabel::setLabelColor(const QColor& color) {
  text_->setStyleSheet(QStringLiteral("QLabel {   color: %1;}").arg(color.name()));
}

void ButtonWithBottomLabel::setLabelSpacing(int pixels) {
  spacer_->changeSize(0, pixels, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A spacer already in a layout does not announce its new size; without this the old spacing
  // stays cached.
  if (layout() != nullptr) layout()->invalidate();
}

void ButtonWithBottomLabel::updateSize() {
  const int width = textWidth(text_->text(), text_->font());
  text_->setFixedWidth(width);
  icon_->setFixedSize(pixmap_.size());
  // The wider part wins: a caption of 80 over an icon of 48 gives 80.
  setFixedWidth(qMax(width, pixmap_.width()));
}
