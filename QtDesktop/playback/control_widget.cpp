/*
 * Builds a centred row of buttons and joins two one-way paths. Clicks go to the player as
 * commands, or out as a request for songs when it has no source. The player's paused and playing
 * notifications come back through the gate and the hand-over to the GUI as this widget's own
 * signals, whose slots swap the two middle buttons.
 */
#include "control_widget.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "gui_hand_over.h"
#include "music_player/music_player.h"
#include "theme_manager.h"

namespace {

// The button's normal and pressed images (%1, %2) and its width (%3).
const char kButtonSheet[] =
    "QPushButton {\tborder: none;\tbackground-image: url(%1);\tmin-width: %3px;\tmax-width: "
    "%3px;\tmin-height: 32px;\tmax-height: 32px;}QPushButton:pressed {\tbackground-image: "
    "url(%2);}";

QPushButton* makeButton(int width, const char* image, const char* pressed, const char* tooltip,
                        QWidget* parent) {
  ThemeManager* theme = ThemeManager::instance();
  QPushButton* button = new QPushButton(parent);
  button->setFocusPolicy(Qt::NoFocus);
  // Each arg() fills the lowest marker left, so the order must stay image, pressed image, width.
  // The one width replaces every %3: 51 sets both minimum and maximum, fixing the button at 51 px.
  button->setStyleSheet(
      QString::fromLatin1(kButtonSheet)
          .arg(theme->imagePath(QString::fromLatin1(image)), 0, QLatin1Char(' '))
          .arg(theme->imagePath(QString::fromLatin1(pressed)), 0, QLatin1Char(' '))
          .arg(width));
  button->setToolTip(QString::fromLatin1(tooltip));
  return button;
}

}  // namespace

ControlWidget::ControlWidget(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("controlWidget"));
  setStyleSheet(QStringLiteral("QFrame {\tbackground: transparent;\tborder: none;}"));
  previous_ = makeButton(37, "play_control_previous.png", "play_control_previous_pressed.png",
                         "Previous", this);
  play_ = makeButton(51, "play_control_play.png", "play_control_play_pressed.png", "Play", this);
  pause_ =
      makeButton(51, "play_control_pause.png", "play_control_pause_pressed.png", "Pause", this);
  // A hidden widget takes no room in the layout, so the row starts with Play alone in the middle.
  pause_->hide();
  next_ = makeButton(37, "play_control_skip.png", "play_control_skip_pressed.png", "Next", this);

  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch();
  layout->addWidget(previous_);
  layout->addWidget(play_);
  layout->addWidget(pause_);
  layout->addWidget(next_);
  layout->addStretch();

  connect(previous_, &QPushButton::clicked, this, &ControlWidget::onPrevious);
  connect(play_, &QPushButton::clicked, this, &ControlWidget::onPlay);
  connect(pause_, &QPushButton::clicked, this, &ControlWidget::onPause);
  connect(next_, &QPushButton::clicked, this, &ControlWidget::onSkip);

  core2::music_player& player = core2::music_player::instance();
  paused_ =
      player.connect_paused(gate_.wrap([this] { handOverToGui([this] { Q_EMIT pauseEvent(); }); }));
  playing_ =
      player.connect_playing(gate_.wrap([this] { handOverToGui([this] { Q_EMIT playEvent(); }); }));
  connect(this, &ControlWidget::pauseEvent, this, &ControlWidget::onPauseEvent);
  connect(this, &ControlWidget::playEvent, this, &ControlWidget::onPlayEvent);
}

ControlWidget::~ControlWidget() {
  // Both handlers capture this, and a plain signals2 connection does not disconnect when
  // destroyed, so it is done by hand. The gate closes first because disconnect() does not wait for
  // a handler already running on another thread.
  gate_.close();
  paused_.disconnect();
  playing_.disconnect();
}

void ControlWidget::onPrevious() { core2::music_player::instance().skip_back(); }

void ControlWidget::onPlay() {
  core2::music_player& player = core2::music_player::instance();
  // An empty source sends the player no command here; starting playback is left to whoever
  // receives the signal.
  if (player.source_size() != 0) {
    player.play();
  } else {
    Q_EMIT playLibrarySongs();
  }
}

void ControlWidget::onPause() { core2::music_player::instance().pause(); }

void ControlWidget::onSkip() { core2::music_player::instance().skip_forward(); }

void ControlWidget::onPauseEvent() {
  // Hiding before showing keeps the two from taking room side by side. Both are 51 px wide, so the
  // neighbours stay put, and a repeated notification changes nothing.
  pause_->hide();
  play_->show();
}

void ControlWidget::onPlayEvent() {
  play_->hide();
  pause_->show();
}
