// BottomView: the bottom bar of the main window: the status line with its
// message queue and the toggles of the play queue, now playing and the
// equaliser. For now it shows the newest status message (with its icon)
// and keeps the toggles' states; the transport controls grow here.
//
// addMessage(count, text, icon) queues a message and answers its id;
// count -1 keeps it until removeMessage(id), a positive count shows it for
// that many rotations (at least until the next message arrives).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_
#define HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;

class BottomView : public QFrame {
  Q_OBJECT

 public:
  explicit BottomView(QWidget* parent = nullptr);

  int addMessage(int count, const QString& text, const QPixmap& icon);
  void removeMessage(int id);
  // The texts of the queued messages, oldest first.
  QStringList messages() const;
  QString shownMessage() const;

  void setNowPlayingChecked(bool on) { nowPlaying_ = on; }
  void setPlayQueueChecked(bool on) { playQueue_ = on; }
  void setEqualizerChecked(bool on) { equalizer_ = on; }
  bool isNowPlayingChecked() const { return nowPlaying_; }
  bool isPlayQueueChecked() const { return playQueue_; }
  bool isEqualizerChecked() const { return equalizer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Message {
    int id;
    int count;
    QString text;
    QPixmap icon;
  };
  void showNewest();

  QPixmap left_, middle_, right_;
  QLabel* icon_;
  QLabel* text_;
  QList<Message> messages_;
  int nextId_ = 1;
  bool nowPlaying_ = false;
  bool playQueue_ = false;
  bool equalizer_ = false;
};

#endif  // HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_VIEW_H_
