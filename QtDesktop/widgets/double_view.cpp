/*
 * Keeps the views of a drill-down history in one list and moves a two-pane window over it:
 * `current_` is the index of the left pane, and the entry after it fills the right. Public calls
 * become commands in `request`, which runs them at once at rest and queues them during a slide. A
 * command that slides calls `createSlide` and then shifts `current_`; the others change the list
 * or index and lay out directly. When a slide finishes, `commandReady` restores the resting state
 * and works through the queue until a command starts another slide. `layoutViews` supplies the
 * geometry for both rest and motion.
 */
#include "double_view.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "animation_timing.h"
#include "navigation_bar.h"
#include "theme_manager.h"

DoubleView::DoubleView(QWidget* parent, NavigationBar* bar) : QFrame(parent), bar_(bar) {
  setObjectName(QStringLiteral("doubleView"));
  // The selector names this object, so the transparent background does not spread to QFrames among
  // the child views.
  setStyleSheet(QStringLiteral("QFrame#doubleView {   background-color: transparent;}"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFocusPolicy(Qt::NoFocus);
  const QString separatorStyle =
      QStringLiteral("QWidget {   background: %1;}")
          .arg(ThemeManager::instance()->color(QStringLiteral("separationLine")).name());
  middleSeparator_ = new QWidget(this);
  spareSeparator_ = new QWidget(this);
  for (QWidget* separator : {middleSeparator_, spareSeparator_}) {
    separator->setStyleSheet(separatorStyle);
    // Outside the visible area until `layoutViews` first gives them a place.
    separator->setGeometry(-1, -1, 1, 1);
    separator->show();
  }
}

DoubleView::~DoubleView() {
  if (group_) {
    // Disconnected before the stop, so that a `finished` signal cannot run `commandReady`, and
    // with it queued commands, during destruction.
    group_->disconnect(this);
    group_->stop();
  }
  // Queued views were never adopted; the callers gave them up.
  for (const Command& command : queue_) delete command.view;
}

view_base* DoubleView::viewAt(int index) const {
  return index >= 0 && index < views_.size() ? views_.at(index) : nullptr;
}

QWidget* DoubleView::currentWidget() const {
  view_base* view = viewAt(current_);
  return view ? view->widget() : nullptr;
}

QWidget* DoubleView::nextWidget() const {
  view_base* view = viewAt(current_ + 1);
  return view ? view->widget() : nullptr;
}

void DoubleView::replaceCurrentView(view_base* view) { request(kReplaceCurrent, view); }

void DoubleView::setNextView(view_base* view) { request(kSetNext, view); }

void DoubleView::pushView(view_base* view) { request(kPush, view); }

void DoubleView::openView(view_base* view, QWidget* source) {
  // With A, B and C in the list and A and B showing, opening D from A gives A, D; opening it from
  // B gives A, B, D and slides to B and D. C is dropped either way. The choice is made at the time
  // of the call, even if the command then has to wait.
  if (source && current_ >= 0 && current_ < views_.size() && source == currentWidget()) {
    setNextView(view);
  } else {
    pushView(view);
  }
}

void DoubleView::home(bool shouldRefocus) { request(shouldRefocus ? kHomeFocus : kHome, nullptr); }

void DoubleView::home() { home(true); }

void DoubleView::back() { request(kBack, nullptr); }

void DoubleView::forward() { request(kForward, nullptr); }

void DoubleView::request(int kind, view_base* view) {
  if (!isSliding()) {
    execute(Command{kind, view});
    return;
  }
  // Ten commands can wait, an eleventh is dropped. Back, forward and home carry a null view, for
  // which the delete does nothing.
  if (static_cast<int>(queue_.size()) >= kMaxQueuedCommands) {
    delete view;  // dropped: nobody else owns it any more
    return;
  }
  queue_.push_back(Command{kind, view});
}

bool DoubleView::execute(const Command& command) {
  switch (command.kind) {
    case kPush:
      doPush(command.view);
      // A push may merely fill the right pane, or carry a null view, so the slide state gives the
      // answer.
      return isSliding();
    case kBack:
      return doBack();
    case kForward:
      return doForward();
    case kHomeFocus:
    case kHome:
      doHome(command.kind == kHomeFocus);
      return false;
    case kSetNext:
      doSetNext(command.view);
      return false;
    case kReplaceCurrent:
      doReplaceCurrent(command.view);
      return false;
  }
  return false;
}

void DoubleView::commandReady() {
  // The group is deleted later, from the event loop, so the pointers are cleared by hand.
  // `isSliding` must already be false when `layoutViews` runs, or it would retarget the finished
  // animations instead of placing the views at rest.
  for (QPropertyAnimation*& animation : animations_) animation = nullptr;
  group_ = nullptr;
  // The separator that slid in now stands in the middle.
  std::swap(middleSeparator_, spareSeparator_);
  layoutViews();
  updateNavigationBar();
  processCommands();
}

void DoubleView::processCommands() {
  while (!queue_.empty()) {
    const Command command = queue_.front();
    // Removed before it runs, so a nested pass over the queue cannot carry it out twice.
    queue_.pop_front();
    if (execute(command)) return;  // the rest waits for this slide's end
  }
}

void DoubleView::adopt(view_base* view, const QRect& geometry) {
  QWidget* widget = view->widget();
  widget->setParent(this);
  widget->setGeometry(geometry);
  // Changing a widget's parent hides it, so it must be shown again.
  widget->show();
}

void DoubleView::dropViewsAhead() {
  // Removes from the end until the right pane's view is the last: with 5 views and `current_` 1,
  // indexes 4 and 3 go and 0 to 2 stay.
  while (views_.size() > current_ + 2) {
    view_base* view = views_.takeLast();
    view->widget()->setParent(nullptr);
    delete view;
  }
  viewsAhead_ = 0;
}

void DoubleView::doPush(view_base* view) {
  if (!view) return;
  if (views_.size() < current_ + 2) {
    // Nothing in the right pane yet to slide away from: fill it instead.
    doSetNext(view);
    return;
  }
  // Dropping the old branch first makes the new view land at `current_ + 2`, where
  // `createSlide(true)` looks for the view that comes in from the right.
  dropViewsAhead();
  adopt(view, offRight_);
  views_.append(view);
  createSlide(true);
  ++current_;
}

bool DoubleView::doBack() {
  // Nothing lies before the first view: it only takes the focus, and false lets the queue go on.
  if (current_ == 0) {
    if (QWidget* first = currentWidget()) first->setFocus();
    return false;
  }
  // `createSlide` reads `current_` as the position being left, so the index changes after it. The
  // view leaving the right pane then counts as ahead: 4 views at index 2 with 0 ahead become index
  // 1 with 1 ahead.
  createSlide(false);
  --current_;
  ++viewsAhead_;
  if (QWidget* widget = currentWidget()) widget->setFocus();
  return true;
}

bool DoubleView::doForward() {
  if (viewsAhead_ == 0) return false;
  createSlide(true);
  ++current_;
  --viewsAhead_;
  return true;
}

void DoubleView::doHome(bool refocus) {
  // From the first view, all but the two visible views are ahead: 3 of 5, and none of 1 or 2.
  viewsAhead_ = views_.size() > 2 ? views_.size() - 2 : 0;
  current_ = 0;
  layoutViews();
  updateNavigationBar();
  if (refocus) {
    if (QWidget* first = currentWidget()) first->setFocus();
  }
}

void DoubleView::doSetNext(view_base* view) {
  if (!view) return;
  dropViewsAhead();
  putAt(current_ + 1, view, right_);
  updateNavigationBar();
}

void DoubleView::doReplaceCurrent(view_base* view) {
  // The views after this one stay in the history, unlike in `doSetNext`.
  if (!view) return;
  putAt(current_, view, left_);
}

void DoubleView::putAt(int index, view_base* view, const QRect& pane) {
  if (index < views_.size()) {
    view_base* old = views_.at(index);
    // Passing the view already there only places it again. A replaced widget leaves the visible
    // area at once but is deleted from the event loop, so a call still running in it can finish.
    if (old != view) {
      old->widget()->setGeometry(offRight_);
      old->widget()->deleteLater();
      views_[index] = view;
    }
  } else {
    // On an empty list even index 1 ends up as entry 0, and `layoutViews` then moves the view to
    // the left pane.
    views_.append(view);
  }
  adopt(view, pane);
  layoutViews();
}

void DoubleView::createSlide(bool forward) {
  // The five targets run from left to right, in the same order as the move tables in
  // `layoutViews`; a change to one order must be made in the other.
  slidingForward_ = forward;
  const int c = current_;
  QWidget* targets[5];
  if (forward) {
    targets[0] = viewAt(c) ? viewAt(c)->widget() : nullptr;
    targets[1] = middleSeparator_;
    targets[2] = viewAt(c + 1) ? viewAt(c + 1)->widget() : nullptr;
    targets[3] = spareSeparator_;
    targets[4] = viewAt(c + 2) ? viewAt(c + 2)->widget() : nullptr;
  } else {
    targets[0] = viewAt(c - 1) ? viewAt(c - 1)->widget() : nullptr;
    targets[1] = spareSeparator_;
    targets[2] = viewAt(c) ? viewAt(c)->widget() : nullptr;
    targets[3] = middleSeparator_;
    targets[4] = viewAt(c + 1) ? viewAt(c + 1)->widget() : nullptr;
  }
  auto* group = new QParallelAnimationGroup(this);
  const int duration = scaledAnimationDuration(slideDuration_);
  for (int i = 0; i < 5; ++i) {
    // A missing view (an empty right pane while going back) has nothing
    // to move.
    if (!targets[i]) {
      animations_[i] = nullptr;
      continue;
    }
    animations_[i] = new QPropertyAnimation(targets[i], "geometry", group);
    animations_[i]->setDuration(duration);
  }
  group_ = group;
  connect(group, &QParallelAnimationGroup::finished, this, &DoubleView::commandReady);
  // `group_` is set by now, so this gives the animations their start and end rectangles, which
  // they need before the start.
  layoutViews();
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void DoubleView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutViews();
}

void DoubleView::layoutViews() {
  const int w = width();
  const int h = height();
  // The right pane takes the odd pixel: a width of 801 gives 399 + 2 + 400.
  const int l = (w - 2) / 2;
  const int r = (w - 2) - l;
  left_ = QRect(0, 0, l, h);
  middleSeparatorRect_ = QRect(l, 0, 2, h);
  right_ = QRect(l + 2, 0, r, h);
  offLeftSeparator_ = QRect(-2, 0, 2, h);
  offLeft_ = QRect(-2 - l, 0, l, h);
  offRightSeparator_ = QRect(w, 0, 2, h);
  offRight_ = QRect(w + 2, 0, r, h);

  // A resize during a slide redirects the running animations to the new size; placing the widgets
  // here would fight with them.
  if (isSliding()) {
    struct Move {
      QRect from, to;
    };
    const Move forwardMoves[5] = {{left_, offLeft_},
                                  {middleSeparatorRect_, offLeftSeparator_},
                                  {right_, left_},
                                  {offRightSeparator_, middleSeparatorRect_},
                                  {offRight_, right_}};
    const Move backMoves[5] = {{offLeft_, left_},
                               {offLeftSeparator_, middleSeparatorRect_},
                               {left_, right_},
                               {middleSeparatorRect_, offRightSeparator_},
                               {right_, offRight_}};
    const Move* moves = slidingForward_ ? forwardMoves : backMoves;
    for (int i = 0; i < 5; ++i) {
      if (!animations_[i]) continue;
      animations_[i]->setStartValue(moves[i].from);
      animations_[i]->setEndValue(moves[i].to);
    }
    return;
  }

  for (int i = 0; i < views_.size(); ++i) {
    QRect geometry = offRight_;
    if (i < current_) {
      geometry = offLeft_;
    } else if (i == current_) {
      geometry = left_;
    } else if (i == current_ + 1) {
      geometry = right_;
    }
    views_.at(i)->widget()->setGeometry(geometry);
  }
  spareSeparator_->setGeometry(offLeftSeparator_);
  middleSeparator_->setGeometry(middleSeparatorRect_);
}

void DoubleView::updateNavigationBar() {
  if (!bar_ || views_.isEmpty()) return;
  if (view_base* view = viewAt(current_)) bar_->setLeftText(view->title);
  if (views_.size() >= 2) {
    view_base* next = viewAt(current_ + 1);
    bar_->setRightText(next ? next->title : QString());
  }
}
