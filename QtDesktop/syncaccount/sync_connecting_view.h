// SyncConnectingView: the waiting page of the sync tab's account flow:
// "Contacting the server", a line on what is being done (by purpose), and
// a computer and a cloud with three dots between them, of which the lit
// one walks back and forth every 700 ms while the page is visible.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CONNECTING_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CONNECTING_VIEW_H_

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QResizeEvent;
class QTimerEvent;

// What the server is being asked for.
enum connecting_purpose { connecting_login = 0, connecting_create_account = 1 };

class SyncConnectingView : public QFrame {
  Q_OBJECT

 public:
  explicit SyncConnectingView(QWidget* parent = nullptr);

  // Starts the dots when shown, stops them when hidden.
  void setVisible(bool visible) override;
  // Any other value than the two purposes gives an empty explanation.
  void setPurpose(int purpose);

  QString explanation() const;
  // Which dot is lit (0 to 2).
  int activeDot() const;
  // The running animation timer's id; 0 while stopped.
  int animationTimerId() const { return timerId_; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void lightDot(int index);
  // Keeps room for every line of the wrapped explanation.
  void fitExplanation();

  QLabel* title_;
  QLabel* explanation_;
  QLabel* dots_[3];
  QPixmap dormant_;
  QPixmap active_;
  int timerId_ = 0;
  int position_ = 0;
  int direction_ = 1;
  int litDot_ = 0;
  int purpose_ = connecting_login;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_CONNECTING_VIEW_H_
