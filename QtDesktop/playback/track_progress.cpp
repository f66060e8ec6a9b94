/*
 * Builds a row of two time labels around a seek bar and rewrites both texts from the bar's own
 * value and maximum when it signals sliderUpdated. The constructor only lays out and connects, so
 * the labels read "0:00" and "-0:00" until the first signal.
 */
#include "track_progress.h"

#include <QHBoxLayout>
#include <QLabel>

#include "duration_text.h"
#include "painting.h"
#include "progress_slider.h"
#include "theme_manager.h"

namespace {

QLabel* makeTimeLabel(const QString& text, const QString& widest, Qt::Alignment alignment,
                      QWidget* parent) {
  ThemeManager* theme = ThemeManager::instance();
  const QString key = QStringLiteral("trackProgress");
  const QFont font = theme->font(key);
  QLabel* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("timeLabel"));
  label->setStyleSheet(QStringLiteral("QLabel#timeLabel {   background: transparent;   color: %1;}")
                           .arg(theme->color(key).name()));
  label->setFont(font);
  label->setText(text);
  // A minimum, not a fixed width: a text wider than `widest` can still make the label grow and
  // shift the slider.
  label->setMinimumWidth(textWidth(widest, font) + 1);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

constexpr int kSpacing = 12;

}  // namespace

TrackProgress::TrackProgress(QWidget* parent) : QFrame(parent) {
  elapsed_ = makeTimeLabel(QStringLiteral("0:00"), QStringLiteral("9:59:59"), Qt::AlignRight, this);
  remaining_ =
      makeTimeLabel(QStringLiteral("-0:00"), QStringLiteral("-9:59:59"), Qt::AlignLeft, this);
  slider_ = new ProgressSlider(this);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSpacing);
  layout->addWidget(elapsed_, 0);
  layout->addWidget(slider_, 1);
  layout->addWidget(remaining_, 0);
  connect(slider_, &ProgressSlider::sliderUpdated, this, &TrackProgress::onSliderUpdated);
}

void TrackProgress::onSliderUpdated() {
  const int value = slider_->value();
  const int maximum = slider_->maximum();
  elapsed_->setText(formatDuration(value / 1000));
  // Both numbers are cut to whole thousands before subtracting, so the two labels add up to the
  // total. With maximum 200500 and value 1700 they get 1 and 199; cutting the difference instead
  // would give 198.
  remaining_->setText(QStringLiteral("-") + formatDuration(maximum / 1000 - value / 1000));
}
