/*
 * Builds the bottom strip and links its buttons and message queue to the rest of the window. A
 * click changes the button's state first; the slot here then reads that state and either emits a
 * show/hide signal or sets a player mode. Status messages go through queue_, which decides the
 * current entry, and updateMessage() passes that entry to statusLine_ when its id differs from
 * shownId_. Adding, removing and the timer's steps all end in that one call, so code that changes
 * the queue must make it too.
 */
#include "bottom_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "bottom_most_widget.h"
#include "control_widget.h"
#include "music_player/music_player.h"
#include "painting.h"
#include "state_button.h"
#include "theme_manager.h"
#include "track_progress.h"
#include "volume_widget.h"

BottomView::BottomView(QWidget* parent) : MoveWidget(parent) {
  ThemeManager* theme = ThemeManager::instance();
  left_ = theme->pixmap(QStringLiteral("window_bottom_left.png"));
  middle_ = theme->pixmap(QStringLiteral("window_bottom_middle.png"));
  right_ = theme->pixmap(QStringLiteral("window_bottom_right.png"));
  setObjectName(QStringLiteral("bottomView"));
  // One arg() call fills both %1 places, so minimum and maximum are equal and the strip keeps the
  // exact height of its background image.
  setStyleSheet(QStringLiteral("BottomView {   background: transparent;   min-height: %1px;   "
                               "max-height: %1px;}")
                    .arg(middle_.height()));

  progress_ = new TrackProgress(this);
  // Expanding, so that its stretch of 10 counts against the spacers: as
  // Preferred it kept one width (a 215 px seek bar in a maximised window)
  // between two growing gaps.
  progress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  volume_ = new VolumeWidget(this);
  volume_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  controls_ = new ControlWidget(this);

  core2::music_player& player = core2::music_player::instance();
  equalizer_ = makeButton("eq_button.png", "eq_button_pressed.png", {"eq.png", "eq_active.png"},
                          "Show Equalizer");
  // The order of the images matters: a state's index is also the player's mode number and the
  // index into kTips in onRepeat(). State 1, for example, is repeat_one.png, mode 1 and "Repeat
  // One". Shuffle follows the same scheme with four states.
  repeat_ = makeButton("repeat_button.png", "repeat_button_pressed.png",
                       {"repeat_off.png", "repeat_one.png", "repeat_all.png"}, "Repeat Off");
  repeat_->setState(player.repeat_mode());
  shuffle_ = makeButton(
      "shuffle_button.png", "shuffle_button_pressed.png",
      {"shuffle_off.png", "shuffle_on.png", "shuffle_seeded.png", "shuffle_autopilot.png"},
      "Shuffle Off");
  shuffle_->setState(player.shuffle_mode());
  playQueue_ = makeButton("que_button.png", "que_button_pressed.png", {"que.png", "que_active.png"},
                          "Show Play Queue");
  nowPlaying_ = makeButton("now_playing_button.png", "now_playing_button_pressed.png",
                           {"now_playing.png", "now_playing_active.png"}, "Show Now Playing");

  QHBoxLayout* leftGroup = new QHBoxLayout;
  leftGroup->setContentsMargins(0, 0, 0, 0);
  leftGroup->setSpacing(0);
  leftGroup->addWidget(equalizer_);
  leftGroup->addWidget(repeat_);
  leftGroup->addWidget(shuffle_);
  leftGroup->addStretch(1);
  QHBoxLayout* rightGroup = new QHBoxLayout;
  rightGroup->setContentsMargins(0, 0, 0, 0);
  rightGroup->setSpacing(0);
  rightGroup->addStretch(1);
  rightGroup->addWidget(playQueue_);
  rightGroup->addWidget(nowPlaying_);

  QHBoxLayout* leftHalf = new QHBoxLayout;
  leftHalf->setContentsMargins(0, 0, 0, 0);
  leftHalf->setSpacing(0);
  leftHalf->addLayout(leftGroup);
  leftHalf->addStretch(1);
  // Stretches of 1, 10 and 1 divide what the buttons leave over: of 240 px, the progress bar gets
  // 200 and the gap on either side 20.
  leftHalf->addWidget(progress_, 10);
  leftHalf->addStretch(1);
  QHBoxLayout* rightHalf = new QHBoxLayout;
  rightHalf->setContentsMargins(0, 0, 0, 0);
  rightHalf->setSpacing(0);
  rightHalf->addStretch(0);
  rightHalf->addSpacing(10);
  rightHalf->addWidget(volume_);
  rightHalf->addSpacing(10);
  rightHalf->addStretch(0);
  rightHalf->addLayout(rightGroup);
  QHBoxLayout* controlRow = new QHBoxLayout;
  controlRow->setContentsMargins(0, 0, 0, 0);
  controlRow->setSpacing(0);
  // Equal stretch on both halves holds the transport controls in the middle of the window, even
  // though the halves contain different widgets, as long as both fit into their share.
  controlRow->addLayout(leftHalf, 1);
  controlRow->addWidget(controls_);
  controlRow->addLayout(rightHalf, 1);

  QVBoxLayout* upper = new QVBoxLayout;
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  upper->addSpacerItem(new QSpacerItem(0, 21, QSizePolicy::Fixed, QSizePolicy::Fixed));
  upper->addLayout(controlRow);
  upper->addStretch(1);

  statusLine_ = new BottomMostWidget(this);
  timer_ = new QTimer(this);
  timer_->setInterval(kRotationMs);
  // The timer has to repeat. With a single queued message a step leads back to the same id,
  // updateMessage() returns early without calling start(), and a single-shot timer would end the
  // rotation there.
  timer_->setSingleShot(false);
  queue_ = new MessageQueue(this);

  QVBoxLayout* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(upper);
  outer->addWidget(statusLine_);

  // The buttons' own state change is connected first (in StateButton), so
  // these slots see the new state.
  connect(equalizer_, &StateButton::clicked, this, &BottomView::onEqualizer);
  connect(repeat_, &StateButton::clicked, this, &BottomView::onRepeat);
  connect(shuffle_, &StateButton::clicked, this, &BottomView::onShuffle);
  connect(playQueue_, &StateButton::clicked, this, &BottomView::onAddToQueue);
  connect(nowPlaying_, &StateButton::clicked, this, &BottomView::onNowPlaying);
  connect(timer_, &QTimer::timeout, this, &BottomView::showNextMessage);
  connect(controls_, &ControlWidget::playLibrarySongs, this, &BottomView::playLibrarySongs);

  // The queue is still empty, so its id of -1 equals the initial shownId_: nothing slides and the
  // timer stays off until the first message.
  updateMessage();
}

BottomView::~BottomView() { timer_->stop(); }

// The first image becomes state 0, the next state 1 and so on; the slots rely on these numbers.
// The tooltip is just the starting text, which the slots replace after a click.
StateButton* BottomView::makeButton(const char* background, const char* pressed,
                                    std::initializer_list<const char*> states,
                                    const char* tooltip) {
  StateButton* button =
      new StateButton(QString::fromLatin1(background), QString::fromLatin1(pressed), this);
  for (const char* state : states) button->addState(QString::fromLatin1(state));
  button->setToolTip(QString::fromLatin1(tooltip));
  return button;
}

void BottomView::paintEvent(QPaintEvent* event) {
  MoveWidget::paintEvent(event);
  QPainter painter(this);
  drawHorizontalThreeSlice(&painter, rect(), left_, middle_, right_);
}

// The tooltip names what the next click will do, so it reads "Hide" while the state is on. The
// repeat and shuffle tooltips name the mode now in force instead.
void BottomView::onEqualizer() {
  const bool on = equalizer_->state() != 0;
  equalizer_->setToolTip(on ? QStringLiteral("Hide Equalizer") : QStringLiteral("Show Equalizer"));
  Q_EMIT showHideEqualizer(on);
}

void BottomView::onAddToQueue() {
  const bool on = playQueue_->state() != 0;
  playQueue_->setToolTip(on ? QStringLiteral("Hide Play Queue")
                            : QStringLiteral("Show Play Queue"));
  Q_EMIT showHidePlayQueue(on);
}

void BottomView::onRepeat() {
  // Indexed directly by the button's state, without a range check: a new state image in the
  // constructor needs a new entry here, in the same position.
  static const char* const kTips[] = {"Repeat Off", "Repeat One", "Repeat All"};
  const int state = repeat_->state();
  repeat_->setToolTip(QString::fromLatin1(kTips[state]));
  // The tests wait for the player to take over the mode, so don't count on repeat_mode() giving
  // the new value right after this call.
  core2::music_player::instance().set_repeat_mode(state);
}

void BottomView::onShuffle() {
  static const char* const kTips[] = {"Shuffle Off", "Random Shuffle", "Seeded Shuffle",
                                      "Harmovanta Shuffle"};
  const int state = shuffle_->state();
  shuffle_->setToolTip(QString::fromLatin1(kTips[state]));
  core2::music_player::instance().set_shuffle_mode(state);
}

void BottomView::onShare() {}

void BottomView::onNowPlaying() {
  const bool on = nowPlaying_->state() != 0;
  // Nothing has played: the toggle stays off.
  if (core2::music_player::instance().current_song().id == 0 && on) {
    nowPlaying_->setState(0);
    return;
  }
  nowPlaying_->setToolTip(on ? QStringLiteral("Hide Now Playing")
                             : QStringLiteral("Show Now Playing"));
  Q_EMIT showHideNowPlaying(on);
}

void BottomView::setPlayQueueOff() { playQueue_->setState(0); }
void BottomView::setNowPlayingOff() { nowPlaying_->setState(0); }
void BottomView::setEqualizerOff() { equalizer_->setState(0); }
void BottomView::setNowPlayingOn() { nowPlaying_->setState(1); }

int BottomView::addMessage(int count, const QString& text, const QPixmap& icon) {
  StatusMessage message;
  message.count = count;
  message.icon = icon;
  message.text = text;
  // A new entry becomes the current one at once, so it slides in without waiting for the timer. A
  // lone message with count 2 stays for two steps: the first, after 6 s, lowers the count to 1 and
  // comes back to it; the second, after 12 s, drops it and clears the line.
  const int id = queue_->add(message);
  updateMessage();
  return id;
}

bool BottomView::removeMessage(int id) {
  // Read before remove(), which moves the queue on to the following entry when the current one
  // goes. Removing a message that isn't current leaves the line and the running period alone.
  const int current = queue_->currentId();
  const bool removed = queue_->remove(id);
  if (removed && id == current) updateMessage();
  return removed;
}

void BottomView::showNextMessage() {
  queue_->advance();
  updateMessage();
}

void BottomView::updateMessage() {
  const int id = queue_->currentId();
  // Ids are compared, not texts, so two messages with equal text still slide one after the other.
  // The emptied queue has id -1, which differs from the last shown id, so the empty entry slides
  // in and clears the line.
  if (id == shownId_) return;
  shownId_ = id;
  const StatusMessage& message = queue_->current();
  statusLine_->showMessage(message.icon, message.text);
  // Every newly shown message gets a full rotation period.
  if (message.isEmpty()) {
    timer_->stop();
  } else {
    // start() on a running timer begins its interval again: a message added 4 s into a period
    // moves on at 10 s, not at 6 s.
    timer_->start();
  }
}

QStringList BottomView::messages() const {
  std::vector<std::pair<int, QString>> byId;
  for (const auto& entry : queue_->entries()) byId.emplace_back(entry.first, entry.second.text);
  // Rotation order isn't age order, since new entries go in before the current one. Adding A and
  // B, stepping once and adding C gives B C A with ids 1, 2, 0; sorting by id restores A B C.
  std::sort(byId.begin(), byId.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList texts;
  for (const auto& entry : byId) texts.append(entry.second);
  return texts;
}

// Answers from the queue, which can be ahead of the status line while earlier messages still wait
// for their slide.
QString BottomView::shownMessage() const { return queue_->current().text; }
