// The two-pane body of the library, playlists, identify and sync tabs.
//
// It keeps the views of a drill-down history in navigation order and shows
// two of them side by side: the current view in the left pane and the one
// after it in the right pane. Pushing a view (or going forward) slides
// everything one pane to the left; going back slides one pane to the right;
// home jumps to the first view without a slide. Views outside the panes stay
// alive off-screen, so back, forward and home rebuild nothing. Requests made
// while a slide runs are queued (at most 10) and carried out in order when
// it ends; a request beyond that is dropped, and the view it carried is
// deleted (the caller gave it up).
//
// The container owns its views: it re-parents their widgets to itself and
// deletes the views it drops. An optional navigation bar shows the titles
// of the two visible views.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_DOUBLE_VIEW_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_DOUBLE_VIEW_H_

#include <QFrame>
#include <QList>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <deque>

#include "view_base.h"

class NavigationBar;

class DoubleView : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kDefaultSlideDuration = 500;
  static constexpr int kMaxQueuedCommands = 10;

  // `bar` may be null: no titles are shown then.
  DoubleView(QWidget* parent, NavigationBar* bar);
  ~DoubleView() override;

  // Fill or replace the left pane, no slide.
  void replaceCurrentView(view_base* view);
  // Fill or replace the right pane, no slide; drops the views ahead.
  void setNextView(view_base* view);
  // Add a view after the right pane and slide it in; drops the views ahead.
  // With the right pane still empty the view fills it, as setNextView.
  void pushView(view_base* view);
  // What views call when the user opens something: from the left pane's
  // widget it replaces the right pane, from anywhere else it drills deeper.
  void openView(view_base* view, QWidget* source);

  // The widgets in the left and right pane; null when the pane is empty.
  QWidget* currentWidget() const;
  QWidget* nextWidget() const;

  int currentIndex() const { return current_; }
  int viewsAhead() const { return viewsAhead_; }
  int viewCount() const { return views_.size(); }
  view_base* viewAt(int index) const;
  bool isSliding() const { return group_ != nullptr; }
  int queuedCommands() const { return static_cast<int>(queue_.size()); }

  // Length of one slide in milliseconds (500 unless changed), before the
  // process-wide animation switch applies.
  void setSlideDuration(int ms) { slideDuration_ = ms; }
  int slideDuration() const { return slideDuration_; }

  // The pane rectangles for the current size.
  QRect leftPaneRect() const { return left_; }
  QRect rightPaneRect() const { return right_; }

 public Q_SLOTS:
  void home(bool shouldRefocus);
  void home();
  void back();
  void forward();
  // End of a slide: carries out the queued requests. Not for other callers.
  void commandReady();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum Kind { kPush = 1, kBack, kForward, kHomeFocus, kHome, kSetNext, kReplaceCurrent };
  struct Command {
    int kind;
    view_base* view;
  };

  // Runs `command` now, or queues it while a slide runs.
  void request(int kind, view_base* view);
  // Carries out a command; true when it started a slide.
  bool execute(const Command& command);
  void processCommands();

  void doPush(view_base* view);
  bool doBack();
  bool doForward();
  void doHome(bool refocus);
  void doSetNext(view_base* view);
  void doReplaceCurrent(view_base* view);

  void adopt(view_base* view, const QRect& geometry);
  // Puts `view` at `index` in `pane`; a view it replaces is deleted later.
  void putAt(int index, view_base* view, const QRect& pane);
  void dropViewsAhead();
  void createSlide(bool forward);
  void layoutViews();
  void updateNavigationBar();

  int current_ = 0;
  QList<view_base*> views_;
  int viewsAhead_ = 0;
  // The separator standing in the middle at rest, and the one waiting at
  // the off-left position; they swap roles after each slide.
  QWidget* middleSeparator_;
  QWidget* spareSeparator_;

  QPointer<QParallelAnimationGroup> group_;
  QPropertyAnimation* animations_[5] = {};
  bool slidingForward_ = true;
  int slideDuration_ = kDefaultSlideDuration;

  QRect offLeft_, left_, right_, offRight_;
  QRect offLeftSeparator_, middleSeparatorRect_, offRightSeparator_;

  NavigationBar* bar_;
  std::deque<Command> queue_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_DOUBLE_VIEW_H_
