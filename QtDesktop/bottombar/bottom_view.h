// BottomView: the bottom strip of the main window (dragging it moves the
// window). Its upper row holds the equaliser, repeat and shuffle toggles,
// the track progress, the transport controls, the volume and the play-queue
// and now-playing toggles; its lower row is the status line, which shows
// the queued status messages one at a time and rotates them every 6 s.
//
// addMessage(count, text, icon) queues a message and answers its id: count
// -1 keeps it until removeMessage(id), a positive count keeps it for that
// many rotation steps. The rotation timer runs while any message is queued.
//
// The toggles ask the main window to show or hide the equaliser, the play
// queue and the now-playing view through the showHide... signals; repeat
// and shuffle set the player's modes, starting from the modes it restored.
// The set...Off/On calls change only a toggle's state (no tooltip change,
// no signal).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_
#define HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_

#include <QPixmap>
#include <QString>
#include <QStringList>

#include "message_queue.h"
#include "move_widget.h"

class BottomMostWidget;
class ControlWidget;
class QTimer;
class StateButton;
class TrackProgress;
class VolumeWidget;

class BottomView : public MoveWidget {
  Q_OBJECT

 public:
  static constexpr int kRotationMs = 6000;

  explicit BottomView(QWidget* parent = nullptr);
  ~BottomView() override;

  int addMessage(int count, const QString& text, const QPixmap& icon);
  bool removeMessage(int id);
  // Shows the queue's current entry on the status line when it is not the
  // one shown, and (re)starts the rotation, or stops it for the empty entry.
  void updateMessage();

  void setPlayQueueOff();
  void setNowPlayingOff();
  void setEqualizerOff();
  void setNowPlayingOn();

  // The texts of the queued messages, oldest first.
  QStringList messages() const;
  // The text of the message the status line shows or slides in.
  QString shownMessage() const;

  StateButton* equalizerButton() const { return equalizer_; }
  StateButton* repeatButton() const { return repeat_; }
  StateButton* shuffleButton() const { return shuffle_; }
  StateButton* playQueueButton() const { return playQueue_; }
  StateButton* nowPlayingButton() const { return nowPlaying_; }
  BottomMostWidget* statusLine() const { return statusLine_; }
  QTimer* rotationTimer() const { return timer_; }
  const MessageQueue* messageQueue() const { return queue_; }
  TrackProgress* trackProgress() const { return progress_; }
  ControlWidget* controlWidget() const { return controls_; }
  VolumeWidget* volumeWidget() const { return volume_; }

 Q_SIGNALS:
  // Connected by the main window to its slots of the same names.
  void showHideEqualizer(bool show);
  void showHidePlayQueue(bool show);
  void showHideNowPlaying(bool show);
  // Play was pressed while the player has no music source.
  void playLibrarySongs();

 protected Q_SLOTS:
  void onEqualizer();
  void onRepeat();
  void onShuffle();
  void onAddToQueue();
  void onShare();
  void onNowPlaying();
  void showNextMessage();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StateButton* makeButton(const char* background, const char* pressed,
                          std::initializer_list<const char*> states, const char* tooltip);

  TrackProgress* progress_;
  ControlWidget* controls_;
  VolumeWidget* volume_;
  StateButton* equalizer_;
  StateButton* repeat_;
  StateButton* shuffle_;
  StateButton* playQueue_;
  StateButton* nowPlaying_;
  int shownId_ = -1;
  BottomMostWidget* statusLine_;
  QTimer* timer_;
  MessageQueue* queue_;
  QPixmap left_, middle_, right_;
};

#endif  // HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_
