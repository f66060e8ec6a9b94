// RecordingView: the left pane of the identify tab. A large round button
// in an animated ring: a click records 8 seconds from the microphone into
// the identify folder, hands the recording to the fingerprinter and shows
// the outcome; a one-line state text sits under the button.
//
// States (ring image, turning speed in degrees per 42 ms frame, text):
//   0 idle            still    "Click to Sonquira"
//   1 listening       1        "Listening..."
//   2 fingerprinting  2        "Fingerprinting..."
//   3 not recognised  -1       "Sonquira Failed"
//   4 success         4        "Success"
//   5 error           -1       "Error Occured"
// A click in 1 or 2 cancels; in 3 to 5 it returns to idle. Every click
// that leaves a state moves the request counter on, so an outcome of an
// abandoned identification (which carries the counter it started with) is
// dropped.
//
// Threads: GUI thread only; outcomes arrive through callback's queued
// signal.
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_RECORDING_VIEW_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_RECORDING_VIEW_H_

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <string>

#include "music_library/metadata.h"
#include "view_base.h"

class QLabel;
class QPushButton;

class RecordingView : public QFrame, public view_base {
  Q_OBJECT

 public:
  enum State { kIdle = 0, kListening, kFingerprinting, kFailed, kSuccess, kError };
  // The length of a recording.
  static constexpr int kRecordingMs = 8000;
  // The ring's frame interval: 24 frames a second, rounded up.
  static constexpr int kFrameMs = 42;

  explicit RecordingView(QWidget* parent = nullptr);
  ~RecordingView() override;

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  int state() const { return state_; }
  int counter() const { return counter_; }
  double angle() const { return angle_; }
  bool isAnimating() const { return animationTimer_ != 0; }
  const std::string& recordingPath() const { return recordingPath_; }
  QPushButton* button() const { return button_; }
  QLabel* label() const { return label_; }
  // Where the ring is drawn around.
  QPoint ringCenter() const;

 Q_SIGNALS:
  void song_recognized(core2::recognized_song_metadata song);

 public Q_SLOTS:
  void processClick();
  void identifyRecording();
  void onIdentifySongCallback(int error, int recognizedSongId, int counter);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setState(int state);
  bool startRecording();
  void cancelRecording();
  void startAnimation(double speed);
  void stopAnimation();
  void advanceAngle();
  void setLabelText(const QString& text);
  void placeLabel();
  static std::int64_t clockMs();

  QPoint ringOffset_;
  QPixmap background_;
  QPixmap ring_;
  double angle_ = 0;
  double speed_ = 0;
  std::int64_t animationStart_ = 0;
  int animationTimer_ = 0;
  int state_ = kError;
  QPushButton* button_;
  QLabel* label_;
  // The button's faces, drawn by this view beneath the transparent button:
  // loaded through the theme, which keeps their decoded format, where a
  // style sheet's image would be converted on Qt's global thread pool.
  QPixmap face_;
  QPixmap pressedFace_;
  int recordingTimer_ = 0;
  int counter_ = 0;
  std::string recordingPath_;
};

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_RECORDING_VIEW_H_
