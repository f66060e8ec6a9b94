/*
 * Runs one song identification as a state machine driven by clicks, two timers and a result
 * signal, and paints the turning ring and button behind it. A click starts the recorder and a
 * one-shot timer; when the timer ends, the file goes to the fingerprinter, whose completion comes
 * back through the callback singleton's signal. The paths share counter_, which tells a current
 * outcome from an abandoned one. Each state change goes through setState, which picks ring, speed
 * and text together. The frame timer only requests repaints; the angle advances while painting.
 */
#include "recording_view.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QUuid>
#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <chrono>

#include "callback.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "identify/fingerprinter.h"
#include "identify/recorder_holder.h"
#include "music_library/collections_manager.h"
#include "painting.h"
#include "theme_manager.h"

namespace {

struct StateLook {
  const char* ring;
  double speed;
  const char* text;
};

// Indexed by RecordingView::State, so the rows must keep the enum's order and a new state needs a
// row here.
const StateLook kLooks[] = {
    {"sonquira_ring_default.png", 0, "Click to Sonquira"},
    {"sonquira_ring_working.png", 1, "Listening..."},
    {"sonquira_ring_working.png", 2, "Fingerprinting..."},
    {"sonquira_ring_error.png", -1, "Sonquira Failed"},
    {"sonquira_ring_success.png", 4, "Success"},
    {"sonquira_ring_error.png", -1, "Error Occured"},
};

// Outcome codes of an identification.
constexpr int kRecognised = 0;
constexpr int kNoFingerprint = -1;
constexpr int kNoReply = -6;
constexpr int kNotRecognised = -10;

}  // namespace

RecordingView::RecordingView(QWidget* parent) : QFrame(parent) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("recordingView"));
  setStyleSheet(
      QStringLiteral("QFrame#recordingView {   border: none;   background-color: transparent;}"));
  face_ = theme->pixmap(QStringLiteral("sonquira_button.png"));
  pressedFace_ = theme->pixmap(QStringLiteral("sonquira_button_pressed.png"));

  button_ = new QPushButton(this);
  button_->setSizePolicy(
      QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton));
  // The face's size from the image's header: nothing is decoded for it.
  button_->setFixedSize(
      QImageReader(theme->imagePath(QStringLiteral("sonquira_button_success.png"))).size());
  button_->setStyleSheet(
      QStringLiteral("QPushButton {   border: none;   background-color: transparent;}"));
  button_->show();

  label_ = new QLabel(this);
  label_->setStyleSheet(
      QStringLiteral("QLabel {   border: none;   background-color: transparent;   color: %1;}")
          .arg(theme->color(QStringLiteral("RecordingText")).name()));
  label_->setFont(theme->font(QStringLiteral("RecordingText")));
  label_->setFixedHeight(QFontMetrics(label_->font()).height());
  label_->show();
  // Moves ring and button up by one text line, so the label's height must be fixed before this.
  ringOffset_ = QPoint(0, -label_->height());

  connect(callback::instance(), &callback::identifySongCallback, this,
          &RecordingView::onIdentifySongCallback);
  connect(button_, &QPushButton::clicked, this, &RecordingView::processClick);
  // The visible face is painted by this view according to isDown(), so a press or release has to
  // repaint the area beneath the button.
  connect(button_, &QPushButton::pressed, this, [this] { update(button_->geometry()); });
  connect(button_, &QPushButton::released, this, [this] { update(button_->geometry()); });
  setState(kIdle);
}

RecordingView::~RecordingView() {
  // A recording nobody will hand on is ended here rather than left running.
  cancelRecording();
  stopAnimation();
}

std::int64_t RecordingView::clockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The state must be a valid kLooks index. Only idle resets the angle; between other states the
// ring goes on from where it stands, so a change of speed causes no jump.
void RecordingView::setState(int state) {
  state_ = state;
  const StateLook& look = kLooks[state];
  ThemeManager* theme = ThemeManager::instance();
  if (state == kIdle) {
    stopAnimation();
    angle_ = 0;
    ring_ = theme->pixmap(QLatin1String(look.ring));
  } else {
    ring_ = theme->pixmap(QLatin1String(look.ring));
    startAnimation(look.speed);
  }
  setLabelText(QString::fromLatin1(look.text));
  update();
}

// Restarts the clock, so time spent under the previous speed isn't counted at the new one. The old
// timer must be killed first, as its id is overwritten below.
void RecordingView::startAnimation(double speed) {
  animationStart_ = clockMs();
  stopAnimation();
  speed_ = speed;
  animationTimer_ = startTimer(kFrameMs);
}

void RecordingView::stopAnimation() {
  if (animationTimer_ != 0) killTimer(animationTimer_);
  animationTimer_ = 0;
}

// Starting leaves the counter as it is; a click in any other state raises it. While
// fingerprinting, the job itself isn't stopped: its outcome later carries the old counter and is
// ignored.
void RecordingView::processClick() {
  switch (state_) {
    case kIdle:
      setState(startRecording() ? kListening : kError);
      return;
    case kListening:
    case kFingerprinting:
      cancelRecording();
      break;
    default:
      break;
  }
  ++counter_;
  setState(kIdle);
}

bool RecordingView::startRecording() {
  const boost::filesystem::path folder(
      core2::settings_store::instance().get_string(core2::settings_keys::identify_path));
  // Id128 gives 32 hex digits without braces or dashes, so each recording gets its own plain file
  // name.
  const std::string name = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  boost::filesystem::path path = folder / name;
  path.replace_extension(".raw");
  recordingPath_ = path.string();
  if (!core2::recorder_holder::instance().start(recordingPath_)) return false;
  // Started only once the recorder runs, so a failed start leaves no timer behind.
  recordingTimer_ = startTimer(kRecordingMs);
  return true;
}

void RecordingView::cancelRecording() {
  core2::recorder_holder& recorder = core2::recorder_holder::instance();
  if (recorder.is_recording()) recorder.stop();
  if (recordingTimer_ != 0) killTimer(recordingTimer_);
  recordingTimer_ = 0;
}

void RecordingView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == recordingTimer_ && recordingTimer_ != 0) {
    // Qt timers repeat, so this one is killed at its first tick, before the recording is handed
    // on.
    killTimer(recordingTimer_);
    recordingTimer_ = 0;
    identifyRecording();
  } else if (event->timerId() == animationTimer_ && animationTimer_ != 0) {
    // An input far faster than real time is no microphone: give up at
    // once instead of listening the whole 8 s.
    if (recordingTimer_ != 0 && core2::recorder_holder::instance().failed()) {
      cancelRecording();
      ++counter_;
      setState(kError);
      return;
    }
    update();
  } else {
    QFrame::timerEvent(event);
  }
}

void RecordingView::identifyRecording() {
  core2::recorder_holder& recorder = core2::recorder_holder::instance();
  recorder.stop();
  if (recorder.failed()) {
    setState(kError);
    return;
  }
  callback* relay = callback::instance();
  // Captures the relay and not this view, because the completion can run on another thread and
  // after the view is gone. The signal connection ends with the view.
  const core2::fingerprinter::identify_completion done = [relay](int error, std::int64_t id,
                                                                 int counter) {
    relay->onIdentifyResult(error, id, counter);
  };
  // The current counter travels with the request and returns with its outcome. A refusal, such as
  // when another identification is still running, shows as an error at once.
  const bool started = core2::fingerprinter::instance().identify_recording(
      recordingPath_, recorder.sample_rate(), recorder.channels(), false, done, counter_, 0);
  setState(started ? kFingerprinting : kError);
}

void RecordingView::onIdentifySongCallback(int error, int recognizedSongId, int counter) {
  if (counter != counter_) return;
  // Marks the request as answered before anything else runs. For example, a request sent with 3 is
  // accepted while counter_ is 3, which then becomes 4; another outcome carrying 3 is dropped.
  ++counter_;
  if (error == kRecognised) {
    core2::recognized_song_metadata song;
    core2::collections_manager::instance().get_recognized_song(recognizedSongId, song);
    setState(kSuccess);
    Q_EMIT song_recognized(song);
    return;
  }
  if (error == kNoFingerprint || error == kNotRecognised) {
    setState(kFailed);
    return;
  }
  const QString text = error == kNoReply
                           ? QStringLiteral("Internet connection failed. Try again later.")
                           : QStringLiteral("Server error (%1)").arg(error);
  // Blocks in its own event loop, so the ring keeps turning in the fingerprinting look until the
  // box is closed.
  QMessageBox::critical(window(), QStringLiteral("Sonquira"), text, QMessageBox::Ok);
  setState(kError);
}

// Clamps the centre so the ring's top isn't cut off. With a pane 180 high, a label of 20 and a
// ring of 200, y would be 89 - 20 = 69, and becomes 100.
QPoint RecordingView::ringCenter() const {
  QPoint center = rect().center() + ringOffset_;
  const int half = ring_.height() / 2;
  if (center.y() - half < 0) center.setY(half);
  return center;
}

// Turns by elapsed time, not by frame count, so late or extra repaints don't alter the speed: 84
// ms at speed 2 adds 84 / 42 * 2 = 4 degrees.
void RecordingView::advanceAngle() {
  const std::int64_t now = clockMs();
  const std::int64_t elapsed = now - animationStart_;
  animationStart_ = now;
  angle_ += static_cast<double>(elapsed) / kFrameMs * speed_;
}

void RecordingView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
  if (!ring_.isNull()) {
    const QPoint center = ringCenter();
    const QPoint corner(-ring_.width() / 2, -ring_.height() / 2);
    if (animationTimer_ != 0) {
      advanceAngle();
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      // With the origin at the ring's centre, the rotation turns the image in place.
      painter.translate(center);
      painter.rotate(angle_);
      painter.drawPixmap(corner, ring_);
      painter.restore();
    } else {
      painter.drawPixmap(center + corner, ring_);
    }
  }
  painter.drawPixmap(button_->geometry().topLeft(), button_->isDown() ? pressedFace_ : face_);
}

void RecordingView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  ThemeManager* theme = ThemeManager::instance();
  // An empty pixmap can't be painted on, so the background is at least 1 x 1.
  const QSize area = size().expandedTo(QSize(1, 1));
  background_ = QPixmap(area);
  const QPoint center = ringCenter();
  // The radius is the pane's shorter side; beyond it the outer colour continues.
  QRadialGradient gradient(center, std::min(area.width(), area.height()));
  gradient.setColorAt(0, theme->color(QStringLiteral("SonquiraBackgroundCenter")));
  gradient.setColorAt(1, theme->color(QStringLiteral("SonquiraBackgroundOutskirts")));
  QPainter painter(&background_);
  painter.fillRect(QRect(QPoint(0, 0), area), gradient);
  painter.end();
  button_->move(center - QPoint(button_->width() / 2, button_->height() / 2));
  placeLabel();
}

void RecordingView::setLabelText(const QString& text) {
  label_->setText(text);
  // The width must fit the new text before placeLabel centres the label by it.
  label_->setFixedWidth(textWidth(text, label_->font()));
  placeLabel();
}

void RecordingView::placeLabel() {
  const int x = (width() - label_->width()) / 2;
  const int buttonBottom = button_->geometry().bottom();
  int y = buttonBottom + 36;
  // Compares the label's last row with the pane's. With the button's bottom at 200 and a label of
  // 20, y is 236 and the last row 255: a pane 256 high fits it, while one of 255 moves it to y =
  // 235.
  if (rect().bottom() < buttonBottom + label_->height() + 35) y = height() - label_->height();
  label_->move(x, y);
}
