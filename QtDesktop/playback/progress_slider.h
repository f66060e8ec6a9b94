// ProgressSlider: the seek bar. Every 42 ms, while it is visible, the
// player plays and the mouse is not held on it, it takes the player's
// position and the current song's duration (milliseconds) as its value and
// range (its own valueChanged stays silent) and emits sliderUpdated().
// Its timer runs only while the player plays or download stripes move: the
// player's playing, paused and track-change notifications (PlayerChanges)
// start it, and a tick that finds nothing to do stops it, so an idle
// program is never woken. A notification that finds the player not playing
// takes the position and range at once, so that a paused bar shows where
// the sound stopped, and the new song's start and length after a Next or
// a Previous while paused.
// Holding the knob freezes it; the player seeks once, on release.
//
// While the current song is still being fetched from another device
// (the synchronisation manager's stream progress), stripes that move with
// every tick cover the part of the track that has arrived. A progress
// report for a file of size 0 tells nothing and is ignored.
//
// Threads: GUI thread. The progress arrives on a worker thread of the
// synchronisation manager, where the subscription only emits
// downloadProgressChanged, which reaches onDownloadProgressChanged queued
// on the GUI thread; the destructor disconnects it first.
#ifndef HARMOVANTA_QTDESKTOP_PLAYBACK_PROGRESS_SLIDER_H_
#define HARMOVANTA_QTDESKTOP_PLAYBACK_PROGRESS_SLIDER_H_

#include <QBasicTimer>
#include <QPixmap>
#include <QRect>
#include <boost/signals2/connection.hpp>
#include <cstddef>
#include <cstdint>

#include "core_handler_gate.h"
#include "slider.h"

class QPainter;

class ProgressSlider : public Slider {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 42;
  // The seek bar takes the width the bottom bar gives it, at least this.
  static constexpr int kMinimumWidth = 60;

  explicit ProgressSlider(QWidget* parent = nullptr);
  ~ProgressSlider() override;

  // 1.0 while no download shows, else the part of the song that arrived.
  double downloadFraction() const { return fraction_; }
  bool isAnimating() const { return animating_; }
  // Whether the 42 ms timer runs.
  bool isTicking() const { return timer_.isActive(); }
  std::int64_t trackedSongId() const { return trackedId_; }

  // A pixmap twice as wide as `image` holding it twice side by side.
  static QPixmap makeDoubledStripe(const QPixmap& image);
  // Tiles `area` from `startX` on with the `window`-wide part of `pixmap`,
  // the tiles aligned to multiples of the window's width from x = 0 and
  // the first one showing the matching part of the window.
  static void drawStripeTiles(QPainter* painter, const QRect& area, int startX,
                              const QPixmap& pixmap, const QRect& window);

 Q_SIGNALS:
  void downloadProgressChanged(int64_t songId, size_t file_size, size_t downloaded_size);

 public Q_SLOTS:
  void updatePosition();
  void animateDownload(bool isDownloadOn);
  void onDownloadProgressChanged(int64_t songId, size_t file_size, size_t downloaded_size);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void onPlayerStateChanged();
  void trackCurrentSong();
  void advanceStripes();
  // Starts the timer unless it runs.
  void wake();

  bool animating_ = false;
  std::int64_t trackedId_ = -1;
  QBasicTimer timer_;
  boost::signals2::connection subscription_;
  CoreHandlerGate gate_;
  double fraction_ = 1.0;
  QPixmap leftStripe_, rightStripe_;
  QRect leftWindow_, rightWindow_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYBACK_PROGRESS_SLIDER_H_
