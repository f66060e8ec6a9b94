#include "navigation_bar.h"

#include <QPainter>

#include "theme_manager.h"

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent) { setFixedHeight(32); }

void NavigationBar::setLeftText(const QString& text) {
  leftText_ = text;
  update();
}

void NavigationBar::setRightText(const QString& text) {
  rightText_ = text;
  update();
}

QRect NavigationBar::leftHalfRect() const {
  QRect r = rect();
  r.setWidth(width() / 2);
  return r;
}

QRect NavigationBar::rightHalfRect() const {
  QRect r = rect();
  r.setLeft(r.left() + width() / 2);
  return r;
}

void NavigationBar::onBackButtonClicked() { Q_EMIT back(); }

void NavigationBar::onHomeButtonClicked() { Q_EMIT home(); }

void NavigationBar::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  ThemeManager* themes = ThemeManager::instance();
  QPainter painter(this);
  painter.drawTiledPixmap(rect(), themes->pixmap(QStringLiteral("navbar_background.png")));
  painter.setFont(themes->font(QStringLiteral("navBarLabel")));
  painter.setPen(themes->color(QStringLiteral("navBarColor")));
  drawLeftText(&painter);
  drawRightText(&painter);
}

void NavigationBar::drawLeftText(QPainter* painter) {
  painter->drawText(leftHalfRect(), Qt::AlignCenter, leftText_);
}

void NavigationBar::drawRightText(QPainter* painter) {
  painter->drawText(rightHalfRect(), Qt::AlignCenter, rightText_);
}
