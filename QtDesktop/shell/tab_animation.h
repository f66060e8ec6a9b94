// TabAnimation: the indicator under the title bar's active tab. moveTo
// slides it to another tab (250 ms per tab of distance, InOutExpo); the
// current index changes at once. Every animation deletes itself when it
// stops.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_TAB_ANIMATION_H_
#define HARMOVANTA_QTDESKTOP_SHELL_TAB_ANIMATION_H_

#include <QFrame>
#include <QPointer>
#include <QPropertyAnimation>

class QLabel;

class TabAnimation : public QFrame {
  Q_OBJECT

 public:
  TabAnimation(int tabWidth, int tabGap, QWidget* parent = nullptr);

  void moveTo(int target);
  int currentIndex() const { return currentIndex_; }
  QLabel* indicator() const { return indicator_; }
  // The animation started by the last moveTo while it runs (tests).
  QPropertyAnimation* lastAnimation() const { return lastAnimation_; }

 private:
  int currentIndex_ = 0;
  int tabWidth_;
  int tabGap_;
  QLabel* indicator_;
  QPointer<QPropertyAnimation> lastAnimation_;
};

#endif  // HARMOVANTA_QTDESKTOP_SHELL_TAB_ANIMATION_H_
