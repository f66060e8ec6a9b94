// TrackProgress: the elapsed time, the seek bar and the remaining time of
// the playing song. The labels follow the seek bar's sliderUpdated() (its
// timer ticks and the user's drags); this widget never polls the player.
// The labels are as wide as "9:59:59" and "-9:59:59", so the seek bar does
// not move as the texts change. Both labels always show: the widget asks
// its layout for both and the seek bar's least width, which the bottom bar
// of a window at its minimum size (640 pixels) still has.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PLAYBACK_TRACK_PROGRESS_H_
#define HARMOVANTA_QTDESKTOP_PLAYBACK_TRACK_PROGRESS_H_

#include <QFrame>

class ProgressSlider;
class QLabel;

class TrackProgress : public QFrame {
  Q_OBJECT

 public:
  explicit TrackProgress(QWidget* parent = nullptr);

  QLabel* elapsedLabel() const { return elapsed_; }
  ProgressSlider* seekBar() const { return slider_; }
  QLabel* remainingLabel() const { return remaining_; }

 protected Q_SLOTS:
  void onSliderUpdated();

 private:
  QLabel* elapsed_;
  ProgressSlider* slider_;
  QLabel* remaining_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYBACK_TRACK_PROGRESS_H_
