// ControlWidget: the Previous, Play/Pause and Next buttons of the bottom
// bar. Play and Pause share one place and show the player's state: they
// swap only on the player's own notifications (paused after a halt, pause
// or stop; playing when a track starts), never on the click itself.
// Play without a music source asks for the library's songs to be played
// (playLibrarySongs()).
//
// Threads: GUI thread. The player's notifications arrive on the player
// command thread, where the handlers only emit pauseEvent() / playEvent(),
// which reach the slots queued on the GUI thread.
#ifndef HARMOVANTA_QTDESKTOP_PLAYBACK_CONTROL_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_PLAYBACK_CONTROL_WIDGET_H_

#include <QFrame>
#include <boost/signals2/connection.hpp>
#include "core_handler_gate.h"

class QPushButton;

class ControlWidget : public QFrame {
  Q_OBJECT

 public:
  explicit ControlWidget(QWidget* parent = nullptr);
  ~ControlWidget() override;

  QPushButton* previousButton() const { return previous_; }
  QPushButton* playButton() const { return play_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* nextButton() const { return next_; }

 Q_SIGNALS:
  void pauseEvent();
  void playEvent();
  // Play was pressed while the player has no music source.
  void playLibrarySongs();

 protected Q_SLOTS:
  void onPrevious();
  void onPlay();
  void onPause();
  void onSkip();
  void onPauseEvent();
  void onPlayEvent();

 private:
  QPushButton* previous_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* next_;
  boost::signals2::connection paused_;
  boost::signals2::connection playing_;
  CoreHandlerGate gate_;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYBACK_CONTROL_WIDGET_H_
