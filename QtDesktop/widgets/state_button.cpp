/*
 * Steps an index through a list of image names on each click and paints the named image over the
 * background. The two backgrounds are loaded at construction, while the state image is looked up
 * at each paint. States are added before setState can select them.
 */
#include "state_button.h"

#include <QPainter>

#include "theme_manager.h"

StateButton::StateButton(const QString& background, const QString& pressedBackground,
                         QWidget* parent)
    : QPushButton(parent),
      background_(ThemeManager::instance()->pixmap(background)),
      pressedBackground_(ThemeManager::instance()->pixmap(pressedBackground)) {
  // Equal minimum and maximum sizes pin the button to the background's size.
  setStyleSheet(QStringLiteral("QPushButton {\tborder: none;\tmin-width: %1px;\tmax-width: "
                               "%2px;\tmin-height: %3px;\tmax-height: %4px;}")
                    .arg(background_.width())
                    .arg(background_.width())
                    .arg(background_.height())
                    .arg(background_.height()));
  setFocusPolicy(Qt::NoFocus);
  // Connected first, so slots that owners connect to clicked later run after the state has moved
  // on.
  connect(this, &QPushButton::clicked, this, &StateButton::onClicked);
}

void StateButton::addState(const QString& imageName) { states_.append(imageName); }

void StateButton::setState(int state) {
  if (state < 0 || state >= states_.size()) return;
  state_ = state;
  repaint();
}

void StateButton::nextState() {
  ++state_;
  // With three states, 2 becomes 3 and wraps to 0; with none, the index also returns to 0.
  if (state_ >= states_.size()) state_ = 0;
  repaint();
}

void StateButton::onClicked() { nextState(); }

void StateButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  const QPixmap& background = isDown() ? pressedBackground_ : background_;
  if (!background.isNull()) painter.drawPixmap(rect(), background);
  if (states_.isEmpty()) return;
  const QPixmap image = ThemeManager::instance()->pixmap(states_.value(state_));
  painter.drawPixmap((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}
