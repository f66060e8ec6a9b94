/*
 * Draws the face of the button from theme images picked by base name and held state, then has
 * QPushButton put the text on top. The press and release handlers call the base class first, so
 * isDown() has its new value when they repaint. The images are looked up by name at each paint.
 */
#include "push_button.h"

#include <QPainter>

#include "painting.h"
#include "theme_manager.h"

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {}

PushButton::PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void PushButton::setPixmapBase(const QString& base) {
  base_ = base;
  setFixedHeight(ThemeManager::instance()->pixmap(base_ + QStringLiteral("_mid.png")).height());
  update();
}

void PushButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  repaint();
}

void PushButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  repaint();
}

// The inner block ends the first painter before QPushButton opens its own; a widget can't have two
// active painters.
void PushButton::paintEvent(QPaintEvent* event) {
  {
    const QString suffix = isDown() ? QStringLiteral("_down.png") : QStringLiteral(".png");
    ThemeManager* themes = ThemeManager::instance();
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(kDisabledFaceOpacity);
    drawHorizontalThreeSlice(&painter, rect(),
                             themes->pixmap(base_ + QStringLiteral("_left") + suffix),
                             themes->pixmap(base_ + QStringLiteral("_mid") + suffix),
                             themes->pixmap(base_ + QStringLiteral("_right") + suffix));
  }
  QPushButton::paintEvent(event);
}
