/*
 * Shows a waiting page whose explanation follows the requested purpose and whose three dots are
 * animated by a QObject timer. Visibility drives the animation: setVisible starts or kills the
 * timer, and timerEvent moves the walk one step per tick and hands the drawing to lightDot. The
 * walk's state lives in position_ and direction_, which hiding does not reset, so a page shown
 * again carries on where it stopped. Text and width changes both end in fitExplanation, which
 * keeps the wrapped text's height current.
 */
#include "sync_connecting_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "theme_manager.h"

namespace {

constexpr int kTickMs = 700;

QLabel* pictureLabel(const QPixmap& picture, QWidget* parent) {
  QLabel* label = new QLabel(parent);
  label->setPixmap(picture);
  return label;
}

}  // namespace

SyncConnectingView::SyncConnectingView(QWidget* parent) : QFrame(parent) {
  ThemeManager* themes = ThemeManager::instance();
  // The style sheet below selects by this object name, so the two must match; the selector also
  // keeps the background off the child labels.
  setObjectName(QStringLiteral("syncConnectingView"));
  setStyleSheet(QStringLiteral("QFrame#syncConnectingView {   background: %1;}")
                    .arg(themes->color(QStringLiteral("lightBackground")).name()));
  setFont(themes->font(QStringLiteral("bigLabel")));

  const QString labelSheet =
      QStringLiteral("QLabel {\tcolor: %1;}").arg(themes->color(QStringLiteral("bigLabel")).name());
  title_ = new QLabel(QStringLiteral("Contacting the server"), this);
  explanation_ = new QLabel(this);
  title_->setStyleSheet(labelSheet);
  explanation_->setStyleSheet(labelSheet);

  dormant_ = themes->pixmap(QStringLiteral("sync_dot_dormant.png"));
  active_ = themes->pixmap(QStringLiteral("sync_dot_active.png"));
  QHBoxLayout* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(pictureLabel(themes->pixmap(QStringLiteral("sync_computer.png")), this));
  for (int i = 0; i < 3; ++i) {
    // Dot 0 starts lit, which agrees with the initial litDot_ of 0 before any tick.
    dots_[i] = pictureLabel(i == 0 ? active_ : dormant_, this);
    row->addWidget(dots_[i]);
  }
  row->addWidget(pictureLabel(themes->pixmap(QStringLiteral("sync_cloud.png")), this));

  // A long explanation wraps rather than running off the page.
  explanation_->setWordWrap(true);
  explanation_->setAlignment(Qt::AlignHCenter);

  // The three stay together in the middle of the page.
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  layout->addWidget(title_, 0, Qt::AlignHCenter);
  layout->addWidget(explanation_);
  layout->addSpacing(20);
  layout->addLayout(row);
  layout->setAlignment(row, Qt::AlignHCenter);
  layout->addStretch();
  // Must come after explanation_ is created, because it sets that label's text and height.
  setPurpose(connecting_login);
}

void SyncConnectingView::setPurpose(int purpose) {
  purpose_ = purpose;
  switch (purpose) {
    case connecting_login:
      explanation_->setText(
          QStringLiteral("Please, wait a few seconds while our server processes your login."));
      break;
    case connecting_create_account:
      explanation_->setText(
          QStringLiteral("Please, wait a few seconds while we create your account."));
      break;
    default:
      explanation_->setText(QString());
  }
  // New text may wrap to a different number of lines at the same width, so the height is measured
  // again.
  fitExplanation();
}

void SyncConnectingView::fitExplanation() {
  // The layout has no side margins, so the view's own width is the width the label wraps at.
  explanation_->setMinimumHeight(explanation_->heightForWidth(width()));
}

void SyncConnectingView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fitExplanation();
}

QString SyncConnectingView::explanation() const { return explanation_->text(); }

int SyncConnectingView::activeDot() const { return litDot_; }

void SyncConnectingView::setVisible(bool visible) {
  QFrame::setVisible(visible);
  // The timerId_ test makes repeated calls harmless: a second show starts no second timer, and
  // hiding a stopped page kills nothing.
  if (visible && timerId_ == 0) {
    timerId_ = startTimer(kTickMs);
  } else if (!visible && timerId_ != 0) {
    killTimer(timerId_);
    timerId_ = 0;
  }
}

void SyncConnectingView::lightDot(int index) {
  litDot_ = index;
  for (int i = 0; i < 3; ++i) dots_[i]->setPixmap(i == index ? active_ : dormant_);
}

void SyncConnectingView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) {
    QFrame::timerEvent(event);
    return;
  }
  // The lit dot walks 1, 2, 3, 2, 1, 2, ...; the first tick repeats the
  // picture the page starts with.
  switch (position_) {
    case 0:
      lightDot(0);
      direction_ = 1;
      position_ = 1;
      break;
    case 1:
      lightDot(1);
      // The middle dot is reached from both ends, so direction_ picks the next one: 1 + 1 = 2
      // going right, -1 + 1 = 0 going back.
      position_ = direction_ + 1;
      break;
    default:
      lightDot(2);
      direction_ = -1;
      position_ = 1;
      break;
  }
  repaint();
}
