/*
 * Slides status messages through a 30 px strip by alternating two child widgets. A message is
 * loaded into the hidden spare_, which moves down from above_ while current_ leaves towards
 * below_. When both moves end, the two pointers swap roles and the next waiting message starts.
 * Non-null incoming_ and outgoing_ mark a running slide, and that state decides whether a request
 * starts a slide or joins pending_.
 */
#include "bottom_most_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSizeGrip>
#include <utility>

#include "animation_timing.h"
#include "pixmap.h"
#include "theme_manager.h"

BottomMostWidget::MessageWidget::MessageWidget(QWidget* parent) : QWidget(parent) {
  ThemeManager* theme = ThemeManager::instance();
  const QString key = QStringLiteral("statusBarMessage");
  text_ = new QLabel(this);
  text_->setFont(theme->font(key));
  text_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(theme->color(key).name()));
  icon_ = new Pixmap(-1, this);
  icon_->setFixedSize(20, 20);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // This spacer and the one at the end share the spare width, which keeps icon and text centred as
  // a pair.
  layout->addStretch(0);
  layout->addWidget(icon_);
  layout->addSpacing(10);
  layout->addWidget(text_);
  layout->addStretch(0);
}

void BottomMostWidget::MessageWidget::setMessage(const QPixmap& icon, const QString& text) {
  icon_->setPixmap(icon);
  text_->setText(text);
}

QString BottomMostWidget::MessageWidget::text() const { return text_->text(); }

BottomMostWidget::BottomMostWidget(QWidget* parent) : QWidget(parent) {
  setFixedHeight(30);
  current_ = new MessageWidget(this);
  spare_ = new MessageWidget(this);
  spare_->hide();
  grip_ = new QSizeGrip(this);
  grip_->setStyleSheet(
      QStringLiteral("QSizeGrip {   image: url(%1);}")
          .arg(ThemeManager::instance()->imagePath(QStringLiteral("window_resize_handle.png"))));
  grip_->show();
  gripWidth_ = grip_->width();
}

// The swap comes only when a slide ends, so until then the newer text is still in spare_.
QString BottomMostWidget::text() const { return (isSliding() ? spare_ : current_)->text(); }

void BottomMostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutMessages();
}

void BottomMostWidget::layoutMessages() {
  // Both sides give up the grip's width, though the grip sits on the right, so that messages stay
  // centred in the bar. At 900 x 30 with a 16 px grip, visible_ is 868 x 30 at (16, 0), above_
  // starts at y = -30 and below_ at y = 30.
  visible_ = rect().adjusted(gripWidth_, 0, -gripWidth_, 0);
  above_ = visible_.translated(0, -visible_.height());
  below_ = visible_.translated(0, visible_.height());
  if (isSliding()) {
    // A resize during a slide retargets it.
    incoming_->setStartValue(above_);
    incoming_->setEndValue(visible_);
    outgoing_->setStartValue(visible_);
    outgoing_->setEndValue(below_);
  } else {
    current_->setGeometry(visible_);
  }
  grip_->move(width() - 3 - grip_->width(), height() - 3 - grip_->height());
}

void BottomMostWidget::showMessage(const QPixmap& icon, const QString& text) {
  if (isSliding()) {
    // The newest request is what the bar shows now: it is never the one
    // that goes.
    if (pending_.size() >= kMaxPending) pending_.dequeue();
    pending_.enqueue({icon, text});
    return;
  }
  spare_->setMessage(icon, text);
  spare_->setGeometry(above_);
  spare_->show();

  incoming_ = new QPropertyAnimation(spare_, QByteArrayLiteral("geometry"));
  incoming_->setStartValue(above_);
  incoming_->setEndValue(visible_);
  incoming_->setDuration(scaledAnimationDuration(kSlideMs));
  outgoing_ = new QPropertyAnimation(current_, QByteArrayLiteral("geometry"));
  outgoing_->setStartValue(visible_);
  outgoing_->setEndValue(below_);
  outgoing_->setDuration(scaledAnimationDuration(kSlideMs));

  QParallelAnimationGroup* group = new QParallelAnimationGroup(this);
  group->addAnimation(incoming_);
  group->addAnimation(outgoing_);
  connect(group, &QParallelAnimationGroup::finished, this,
          &BottomMostWidget::afterMessageAnimation);
  // The group (and the two slides it owns) goes once it has run.
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void BottomMostWidget::afterMessageAnimation() {
  // The group deletes itself and both animations after this slot, so the pointers would dangle.
  // They must also be null before showNextPending(): otherwise showMessage() would see a slide and
  // put the message back in the queue instead of starting it.
  incoming_ = nullptr;
  outgoing_ = nullptr;
  std::swap(current_, spare_);
  spare_->hide();
  spare_->setGeometry(visible_);
  showNextPending();
}

void BottomMostWidget::showNextPending() {
  if (pending_.isEmpty()) return;
  const Pending next = pending_.head();
  showMessage(next.icon, next.text);
  pending_.dequeue();
}
