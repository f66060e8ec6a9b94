/*
 * Slides one indicator label beneath a row of equal slots by animating its geometry. Slot i begins
 * at i * (tabWidth + tabGap), so the owner must space its tabs by the same numbers. The layout
 * first puts the label in slot 0, which matches the initial currentIndex_.
 */
#include "tab_animation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <cstdlib>

#include "animation_timing.h"
#include "theme_manager.h"

TabAnimation::TabAnimation(int tabWidth, int tabGap, QWidget* parent)
    : QFrame(parent), tabWidth_(tabWidth), tabGap_(tabGap) {
  setObjectName(QStringLiteral("tabAnimation"));
  setStyleSheet(QStringLiteral("TabAnimation {\tbackground: transparent;}"));
  const QPixmap image = ThemeManager::instance()->pixmap(QStringLiteral("tab_indicator.png"));
  indicator_ = new QLabel(this);
  indicator_->setPixmap(image);
  indicator_->setFixedSize(tabWidth_, image.height());
  indicator_->setAlignment(Qt::AlignCenter);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(indicator_);
  layout->addStretch(0);
}

void TabAnimation::moveTo(int target) {
  QRect start = rect();
  // With width 40 and gap 22, tab 2 starts at 124. setLeft keeps the right edge and so changes the
  // width, which is why setWidth must follow.
  start.setLeft((tabWidth_ + tabGap_) * currentIndex_);
  start.setWidth(tabWidth_);
  QRect end = rect();
  end.setLeft((tabWidth_ + tabGap_) * target);
  end.setWidth(tabWidth_);
  QPropertyAnimation* animation = new QPropertyAnimation(indicator_, "geometry", this);
  animation->setStartValue(start);
  animation->setEndValue(end);
  animation->setEasingCurve(QEasingCurve::InOutExpo);
  // 250 ms per tab of distance; the kit's divisor shortens it in tests, and
  // the nominal length stays readable as a property.
  const int duration = std::abs(currentIndex_ - target) * 250;
  // Going from tab 0 to 3 takes a nominal 750 ms; a move to the current tab stays at 0 and skips
  // the scaling.
  animation->setDuration(duration == 0 ? 0 : scaledAnimationDuration(duration));
  animation->setProperty("nominalDuration", duration);
  // A QPointer, so it turns null when the animation deletes itself.
  lastAnimation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  currentIndex_ = target;
}
