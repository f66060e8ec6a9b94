// BottomMostWidget: the status line at the foot of the bottom bar. It shows
// one message (an icon and a centred text) at a time: a new message slides
// in from above in 800 ms while the old one slides out below. Messages
// that arrive during a slide wait and follow one after the other; at most
// 10 wait, and one more pushes the oldest waiting one out, so that the line
// always ends on the last message it was asked to show (the bar asks for
// every change of its current message, removals included). A size grip
// sits in the bottom-right corner.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_MOST_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_MOST_WIDGET_H_

#include <QPixmap>
#include <QQueue>
#include <QRect>
#include <QString>
#include <QWidget>

class Pixmap;
class QLabel;
class QPropertyAnimation;
class QSizeGrip;

class BottomMostWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxPending = 10;
  static constexpr int kSlideMs = 800;

  // One message: the icon (20 x 20) and the text, centred.
  class MessageWidget : public QWidget {
   public:
    explicit MessageWidget(QWidget* parent = nullptr);
    void setMessage(const QPixmap& icon, const QString& text);
    QString text() const;

   private:
    QLabel* text_;
    Pixmap* icon_;
  };

  explicit BottomMostWidget(QWidget* parent = nullptr);

  void showMessage(const QPixmap& icon, const QString& text);

  bool isSliding() const { return incoming_ != nullptr && outgoing_ != nullptr; }
  int pendingCount() const { return pending_.size(); }
  // The text of the message that shows, or slides in.
  QString text() const;
  QSizeGrip* sizeGrip() const { return grip_; }
  MessageWidget* currentMessageWidget() const { return current_; }

 protected Q_SLOTS:
  void afterMessageAnimation();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Pending {
    QPixmap icon;
    QString text;
  };
  void layoutMessages();
  void showNextPending();

  QPropertyAnimation* outgoing_ = nullptr;
  QPropertyAnimation* incoming_ = nullptr;
  MessageWidget* current_;
  MessageWidget* spare_;
  QSizeGrip* grip_;
  int gripWidth_;
  QRect above_, visible_, below_;
  QQueue<Pending> pending_;
};

#endif  // HARMOVANTA_QTDESKTOP_BOTTOMBAR_BOTTOM_MOST_WIDGET_H_
