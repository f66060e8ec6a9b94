/*
 * Draws two titles over a themed strip and hosts Back and Home in the left of two panes. The panes
 * split the bar at half its width and are placed by hand on each resize, while the titles are
 * painted by the bar itself, outside any layout. What keeps titles and buttons apart is therefore
 * the set of reserves: whoever adds buttons must also add their width there. Clicks on the two
 * buttons are passed on as the bar's own signals.
 */
#include "navigation_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "painting.h"
#include "theme_manager.h"

namespace {

// A navigation button drawn by its three theme images (normal, pressed,
// disabled), exactly as large as the normal one.
QPushButton* navigationButton(QWidget* parent, const QString& image, const QString& pressed,
                              const QString& disabled, const QString& tooltip) {
  // Tooltip and images vary per button, but the object name is the same, since each style sheet is
  // set on its own button and the name only ties the rules to it.
  ThemeManager* themes = ThemeManager::instance();
  const QPixmap normal = themes->pixmap(image);
  auto* button = new QPushButton(parent);
  button->setFocusPolicy(Qt::NoFocus);
  button->setObjectName(QStringLiteral("navigationButton"));
  const QString state = QStringLiteral(
      "   min-width: %1px;   max-width: %1px;   min-height: %2px;   max-height: %2px;    "
      "border: none;   background-repeat: no-repeat;");
  // Minimum and maximum are both set to the normal image's size, so no layout can stretch the
  // button and repeat or cut its picture. The same block goes into each of the three state rules,
  // so the size holds when the state changes.
  const QString sizes = state.arg(normal.width()).arg(normal.height());
  button->setStyleSheet(
      QStringLiteral("QPushButton#navigationButton {%1    background-image: url(%2);}"
                     "QPushButton#navigationButton:pressed {%1    background-image: url(%3);}"
                     "QPushButton#navigationButton:disabled {%1   background-image: url(%4);}")
          .arg(sizes, themes->imagePath(image), themes->imagePath(pressed),
               themes->imagePath(disabled)));
  button->setToolTip(tooltip);
  // The sizes in a style sheet reach the widget when it is polished, which normally waits until it
  // is first shown. The constructor reads minimumWidth() before that, so polishing is forced here.
  button->ensurePolished();
  return button;
}

// A transparent holder for one half's buttons, with 15 pixels free at its left and right ends. Its
// layout must stay a QHBoxLayout, because leftLayout() and rightLayout() cast to that type without
// a check.
QWidget* pane(QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(15, 0, 15, 0);
  layout->setSpacing(0);
  return widget;
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent) {
  ThemeManager* themes = ThemeManager::instance();
  setObjectName(QStringLiteral("navigationBar"));
  const QString background = QStringLiteral("navbar_background.png");
  // The selector names this object, so the background and the fixed height do not spread to child
  // frames. The height is that of the background image, which repeats along x only.
  setStyleSheet(
      QStringLiteral("QFrame#navigationBar {   background: url(%1);   background-position: top;"
                     "   background-repeat: repeat-x;   min-height: %2px;   max-height: %2px;}")
          .arg(themes->imagePath(background))
          .arg(themes->pixmap(background).height()));

  back_ = navigationButton(this, QStringLiteral("navbar_back.png"),
                           QStringLiteral("navbar_back_pressed.png"),
                           QStringLiteral("navbar_back_disabled.png"), QStringLiteral("Back"));
  home_ = navigationButton(this, QStringLiteral("navbar_home.png"),
                           QStringLiteral("navbar_home_pressed.png"),
                           QStringLiteral("navbar_home_disabled.png"), QStringLiteral("Home"));

  leftPane_ = pane(this);
  rightPane_ = pane(this);
  back_->setParent(leftPane_);
  home_->setParent(leftPane_);
  leftLayout()->addWidget(back_, 0, Qt::AlignLeft);
  leftLayout()->addWidget(home_, 0, Qt::AlignLeft);
  // The stretch pushes Back and Home to the left end; widgets added to this layout later stand at
  // the right end of the half.
  leftLayout()->addStretch();

  // Reserves start at 3. With buttons 40 pixels wide each, the left navigation reserve becomes 3 +
  // 40 + 40 + 5 = 88, and the other three become 8.
  addTextReserves(home_->minimumWidth() + back_->minimumWidth() + 5, 5, 5, 5);
  layoutPanes();
  connect(back_, &QPushButton::clicked, this, &NavigationBar::onBackButtonClicked);
  connect(home_, &QPushButton::clicked, this, &NavigationBar::onHomeButtonClicked);
}

QHBoxLayout* NavigationBar::leftLayout() const {
  return static_cast<QHBoxLayout*>(leftPane_->layout());
}

QHBoxLayout* NavigationBar::rightLayout() const {
  return static_cast<QHBoxLayout*>(rightPane_->layout());
}

void NavigationBar::setLeftText(const QString& text) {
  leftText_ = text;
  update();
}

void NavigationBar::setRightText(const QString& text) {
  rightText_ = text;
  update();
}

void NavigationBar::disableButtons() {
  back_->setEnabled(false);
  home_->setEnabled(false);
}

// Adds to the present values and never replaces them, so a negative width takes back an earlier
// one. It does not repaint; a caller that changes reserves while the bar is on screen must call
// update() itself.
void NavigationBar::addTextReserves(int leftNavigation, int leftAction, int rightNavigation,
                                    int rightAction) {
  reserves_[kLeftNavigation] += leftNavigation;
  reserves_[kLeftAction] += leftAction;
  reserves_[kRightNavigation] += rightNavigation;
  reserves_[kRightAction] += rightAction;
}

// An odd pixel goes to the right half: a bar 801 wide gives a left half of 400 (x 0 to 399) and a
// right half of 401 (x 400 to 800).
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

// The larger reserve is cut from both sides, not each reserve from its own side, so the title
// stays centred in its half. With reserves 88 and 38 in a half 400 wide, the title gets 400 - 2 *
// 88 = 224 pixels.
QRect NavigationBar::leftTextRect() const {
  const int clear = std::max(reserves_[kLeftNavigation], reserves_[kLeftAction]);
  return leftHalfRect().adjusted(clear, 0, -clear, 0);
}

QRect NavigationBar::rightTextRect() const {
  const int clear = std::max(reserves_[kRightNavigation], reserves_[kRightAction]);
  return rightHalfRect().adjusted(clear, 0, -clear, 0);
}

// The panes belong to no layout of the bar, so nothing else moves them when its size changes.
void NavigationBar::layoutPanes() {
  leftPane_->setGeometry(leftHalfRect());
  rightPane_->setGeometry(rightHalfRect());
  update();
}

void NavigationBar::onBackButtonClicked() { Q_EMIT back(); }

void NavigationBar::onHomeButtonClicked() { Q_EMIT home(); }

void NavigationBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutPanes();
}

// The base class paints first so that the titles land on top. Font and pen are set before the two
// draw calls, which measure with the painter's font; an override of either gets them ready set.
void NavigationBar::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  ThemeManager* themes = ThemeManager::instance();
  QPainter painter(this);
  painter.setFont(themes->font(QStringLiteral("navigationBar")));
  painter.setPen(themes->color(QStringLiteral("navigationBar")));
  drawLeftText(&painter);
  drawRightText(&painter);
}

void NavigationBar::drawLeftText(QPainter* painter) {
  const QRect r = leftTextRect();
  painter->drawText(r, Qt::AlignCenter, elideRight(r.width(), leftText_, painter->font()));
}

void NavigationBar::drawRightText(QPainter* painter) {
  const QRect r = rightTextRect();
  painter->drawText(r, Qt::AlignCenter, elideRight(r.width(), rightText_, painter->font()));
}
