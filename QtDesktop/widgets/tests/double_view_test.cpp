/*
 * Exercises a container that shows two neighbouring views of a longer list side by side and slides
 * between them. Requests made during a slide are queued and run in order afterwards, so the tests
 * fire several at once, wait for the container to come to rest and then compare index, panes and
 * titles. The fixture puts the container under a navigation bar, whose two texts must follow the
 * panes. It also keeps a guarded pointer to each view it creates, which shows when the container
 * has deleted one.
 */
#include "double_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "animation_timing.h"
#include "gui_test.h"
#include "navigation_bar.h"
#include "with_dark_theme.h"

namespace {

// A view that is a plain labelled frame.
class TestView : public QLabel, public view_base {
 public:
  // The title is what the checks and the navigation bar read. A QLabel takes no focus by default,
  // so the strong focus policy is needed for the tests that expect the left view to have it.
  explicit TestView(const QString& name) : QLabel(name) {
    title = name;
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { background: #2b2b2e; color: white; }"));
  }
  // View and widget are one object, which is why the tests may cast a pane's widget straight back
  // to TestView.
  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
};

class DoubleViewTest : public ::testing::Test {
 protected:
  // An odd width of 801 makes the split uneven: 799 pixels remain beside the separator. Margins
  // and spacing are zero so that the container gets the whole width of the window. The bar is
  // created first because the container takes a pointer to it.
  void SetUp() override {
    window_.resize(801, 300);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new NavigationBar(&window_);
    layout->addWidget(bar_);
    container_ = new DoubleView(&window_, bar_);
    layout->addWidget(container_);
    container_->setSlideDuration(40);
    ASSERT_TRUE(gui_test::showAndActivate(&window_));
  }

  // The QPointer turns null when the view is destroyed, so a test can ask about a deleted view
  // without touching it. The view passes to the container once handed over; the map does not own
  // it.
  TestView* view(const QString& name) {
    auto* v = new TestView(name);
    views_[name] = v;
    return v;
  }

  // Fills the panes with "home" and "v1", then pushes "v2" .. "v<n>".
  void buildTo(int index) {
    container_->replaceCurrentView(view(QStringLiteral("home")));
    container_->setNextView(view(QStringLiteral("v1")));
    // The index names the left pane, so one more view than the index is needed for the right one.
    // buildTo(2) pushes v2 and v3 and ends with v2 on the left and v3 on the right.
    for (int i = 2; i <= index + 1; ++i) {
      container_->pushView(view(QStringLiteral("v%1").arg(i)));
      ASSERT_TRUE(settle());
    }
  }

  bool settle() {
    // Waits for the running slide only. Tests that queue requests also wait for queuedCommands()
    // to reach 0.
    return gui_test::waitUntil([&] { return !container_->isSliding(); }, 10000);
  }

  QString at(int i) const {
    view_base* v = container_->viewAt(i);
    return v ? v->title : QString();
  }

  // The widgets in the panes once no slide runs.
  void expectPanes(const QString& left, const QString& right) {
    // The container must be at rest, as geometry is compared with the final pane rectangles. An
    // empty right title skips the checks of the right pane.
    ASSERT_FALSE(container_->isSliding());
    ASSERT_TRUE(container_->currentWidget());
    EXPECT_EQ(static_cast<TestView*>(container_->currentWidget())->title, left);
    EXPECT_EQ(container_->currentWidget()->geometry(), container_->leftPaneRect());
    EXPECT_EQ(bar_->leftText(), left);
    if (right.isEmpty()) return;
    ASSERT_TRUE(container_->nextWidget());
    EXPECT_EQ(static_cast<TestView*>(container_->nextWidget())->title, right);
    EXPECT_EQ(container_->nextWidget()->geometry(), container_->rightPaneRect());
    EXPECT_EQ(bar_->rightText(), right);
  }

  // Members are destroyed in reverse order: the window deletes the bar and the container, its
  // children, while the theme still exists.
  WithDarkTheme theme_;
  QWidget window_;
  NavigationBar* bar_ = nullptr;
  DoubleView* container_ = nullptr;
  QMap<QString, QPointer<TestView>> views_;
};

TEST_F(DoubleViewTest, SplitsItsWidthIntoTwoPanesAndASeparator) {
  buildTo(0);
  ASSERT_EQ(container_->width(), 801);
  const int h = container_->height();
  // The left pane covers x 0 to 398, the separator 399 and 400, the right pane 401 to 800. The odd
  // pixel goes to the right.
  EXPECT_EQ(container_->leftPaneRect(), QRect(0, 0, 399, h));
  EXPECT_EQ(container_->rightPaneRect(), QRect(401, 0, 400, h));
  expectPanes(QStringLiteral("home"), QStringLiteral("v1"));
  // The separator stands in the two pixels between the panes.
  int separatorsInTheMiddle = 0;
  // The separator has no accessor here, so it is found by its geometry among the child widgets
  // that are not views.
  for (QObject* child : container_->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !dynamic_cast<TestView*>(w) && w->geometry() == QRect(399, 0, 2, h)) {
      ++separatorsInTheMiddle;
    }
  }
  EXPECT_EQ(separatorsInTheMiddle, 1);
  EXPECT_EQ(container_->objectName(), QStringLiteral("doubleView"));
  EXPECT_EQ(container_->focusPolicy(), Qt::NoFocus);
  gui_test::saveGrab(&window_, QStringLiteral("double_view"));
}

TEST_F(DoubleViewTest, BackTwiceFromIndexTwoAtTheRealSlideDuration) {
  buildTo(2);
  container_->setSlideDuration(DoubleView::kDefaultSlideDuration);
  ASSERT_EQ(container_->currentIndex(), 2);
  container_->back();
  EXPECT_TRUE(container_->isSliding());
  container_->back();  // queued behind the first slide
  EXPECT_EQ(container_->queuedCommands(), 1);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return !container_->isSliding() && container_->queuedCommands() == 0; }, 10000));
  EXPECT_EQ(container_->currentIndex(), 0);
  // viewsAhead() leaves out the view in the right pane. Of home, v1, v2 and v3 at index 0, two are
  // shown and v2 and v3 are ahead.
  EXPECT_EQ(container_->viewsAhead(), 2);
  expectPanes(QStringLiteral("home"), QStringLiteral("v1"));
  EXPECT_TRUE(container_->currentWidget()->hasFocus());
}

TEST_F(DoubleViewTest, ElevenRequestsDuringOneSlideRunTenInOrder) {
  buildTo(0);
  // This push starts the slide and is not one of the eleven. The ten that follow fill the queue,
  // and each comment gives the state after that request has run, not when it is made.
  container_->pushView(view(QStringLiteral("v2")));  // index 1, sliding
  ASSERT_TRUE(container_->isSliding());
  container_->pushView(view(QStringLiteral("v3")));       // 1: index 2
  container_->pushView(view(QStringLiteral("v4")));       // 2: index 3
  container_->back();                                     // 3: index 2, one ahead
  container_->back();                                     // 4: index 1, two ahead
  container_->forward();                                  // 5: index 2, one ahead
  container_->setNextView(view(QStringLiteral("x")));     // 6: drops v4, x replaces v3
  container_->pushView(view(QStringLiteral("v5")));       // 7: index 3
  container_->back();                                     // 8: index 2, one ahead
  container_->home(false);                                // 9: index 0, three ahead
  container_->forward();                                  // 10: index 1, two ahead
  container_->pushView(view(QStringLiteral("dropped")));  // 11: over the limit
  EXPECT_EQ(container_->queuedCommands(), 10);
  // The dropped request's view was given up by the caller: it is deleted.
  EXPECT_TRUE(views_[QStringLiteral("dropped")].isNull());

  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return !container_->isSliding() && container_->queuedCommands() == 0; }, 10000));
  EXPECT_EQ(container_->currentIndex(), 1);
  EXPECT_EQ(container_->viewsAhead(), 2);
  // At index 2 the right pane holds v3, so x takes its place and v4 behind it goes. The later push
  // of v5 follows x, which gives the five titles below.
  QStringList order;
  for (int i = 0; i < container_->viewCount(); ++i) order << at(i);
  EXPECT_EQ(order, (QStringList{"home", "v1", "v2", "x", "v5"}));
  expectPanes(QStringLiteral("v1"), QStringLiteral("v2"));
  // These views had been part of the container, and their deletion may come a little later, hence
  // the wait.
  EXPECT_TRUE(gui_test::waitUntil([&] {
    return views_[QStringLiteral("v3")].isNull() && views_[QStringLiteral("v4")].isNull();
  }));
}

TEST_F(DoubleViewTest, QueuedBackAtTheFirstViewThenPushSlidesAtOnce) {
  buildTo(0);
  container_->pushView(view(QStringLiteral("v2")));
  container_->home(false);  // runs after the slide: index 0
  container_->back();       // at index 0: only the focus
  // The queued back() starts no slide, so no slide end follows to fetch the next request; the
  // queue must move on by itself or this push would never run. At index 0 the push drops v2 and
  // puts v3 after v1.
  container_->pushView(view(QStringLiteral("v3")));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return !container_->isSliding() && container_->queuedCommands() == 0; }, 10000));
  EXPECT_EQ(container_->currentIndex(), 1);
  expectPanes(QStringLiteral("v1"), QStringLiteral("v3"));
}

TEST_F(DoubleViewTest, HomeFromIndexThreeWithOneViewAhead) {
  buildTo(4);  // home v1 .. v5, index 4
  container_->back();
  ASSERT_TRUE(settle());
  ASSERT_EQ(container_->currentIndex(), 3);
  ASSERT_EQ(container_->viewsAhead(), 1);

  // home() jumps without a slide. Nothing is dropped: of the six views two are shown and four lie
  // ahead, so forward() can walk through them again.
  container_->home();
  EXPECT_FALSE(container_->isSliding());
  EXPECT_EQ(container_->currentIndex(), 0);
  EXPECT_EQ(container_->viewsAhead(), 4);
  expectPanes(QStringLiteral("home"), QStringLiteral("v1"));
  EXPECT_TRUE(container_->currentWidget()->hasFocus());
  const QStringList lefts{"v1", "v2", "v3", "v4"};
  for (const QString& left : lefts) {
    container_->forward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(static_cast<TestView*>(container_->currentWidget())->title, left);
  }
  expectPanes(QStringLiteral("v4"), QStringLiteral("v5"));
  EXPECT_EQ(container_->viewsAhead(), 0);
  container_->forward();  // nothing ahead: nothing happens
  EXPECT_FALSE(container_->isSliding());
}

TEST_F(DoubleViewTest, APushAfterBackDropsTheViewsAhead) {
  buildTo(2);
  container_->back();
  ASSERT_TRUE(settle());
  ASSERT_EQ(container_->viewsAhead(), 1);
  // At index 1 the panes hold v1 and v2 with v3 ahead. The push removes v3 only; v2 stays and
  // moves to the left pane, with the new view beside it.
  container_->pushView(view(QStringLiteral("new")));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(views_[QStringLiteral("v3")].isNull());  // deleted at once
  EXPECT_EQ(container_->viewsAhead(), 0);
  EXPECT_EQ(container_->currentIndex(), 2);
  expectPanes(QStringLiteral("v2"), QStringLiteral("new"));
  container_->forward();
  EXPECT_FALSE(container_->isSliding());
}

TEST_F(DoubleViewTest, AResizeDuringASlideEndsAtTheNewPanes) {
  buildTo(0);
  // Longer than the usual 40 ms, so that the resize arrives while the slide is still running.
  container_->setSlideDuration(300);
  container_->pushView(view(QStringLiteral("v2")));
  ASSERT_TRUE(container_->isSliding());
  window_.resize(601, 300);
  ASSERT_TRUE(gui_test::waitUntil([&] { return container_->width() == 601; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(container_->leftPaneRect().width(), 299);
  expectPanes(QStringLiteral("v1"), QStringLiteral("v2"));
  // At width 601 the left pane is (601 - 2) / 2 = 299 wide. The view that slid out rests one pane
  // and one separator to the left, at x = -301, so its last pixel is -301 + 299 - 1 = -3.
  EXPECT_EQ(views_[QStringLiteral("home")]->geometry().right(), -3);
}

TEST_F(DoubleViewTest, OpenViewFromTheLeftPaneReplacesTheRightOne) {
  buildTo(0);
  // The second argument tells which pane the request came from. From the left, the right view is
  // replaced in place; from the right, as further down, the new view is pushed and the panes
  // slide.
  container_->openView(view(QStringLiteral("a")), container_->currentWidget());
  EXPECT_FALSE(container_->isSliding());
  expectPanes(QStringLiteral("home"), QStringLiteral("a"));
  EXPECT_TRUE(gui_test::waitUntil([&] { return views_[QStringLiteral("v1")].isNull(); }));
  container_->openView(view(QStringLiteral("b")), container_->nextWidget());
  EXPECT_TRUE(container_->isSliding());
  ASSERT_TRUE(settle());
  expectPanes(QStringLiteral("a"), QStringLiteral("b"));
}

TEST_F(DoubleViewTest, APushWithAnEmptyRightPaneFillsIt) {
  container_->replaceCurrentView(view(QStringLiteral("home")));
  container_->pushView(view(QStringLiteral("v1")));
  // With no right view there is nothing to move left, so the index stays 0 and the pushed view
  // goes straight into the free pane.
  EXPECT_FALSE(container_->isSliding());
  EXPECT_EQ(container_->currentIndex(), 0);
  expectPanes(QStringLiteral("home"), QStringLiteral("v1"));
}

TEST_F(DoubleViewTest, WorksWithoutANavigationBar) {
  DoubleView bare(nullptr, nullptr);
  bare.resize(401, 200);
  bare.setSlideDuration(20);
  ASSERT_TRUE(gui_test::showAndActivate(&bare));
  bare.replaceCurrentView(new TestView(QStringLiteral("a")));
  bare.setNextView(new TestView(QStringLiteral("b")));
  bare.pushView(new TestView(QStringLiteral("c")));
  // Queued, as the push of "c" is still sliding. Afterwards "a" is back in a left pane of (401 -
  // 2) / 2 = 199 pixels.
  bare.back();
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return !bare.isSliding() && bare.queuedCommands() == 0; }, 10000));
  EXPECT_EQ(bare.currentIndex(), 0);
  EXPECT_EQ(bare.currentWidget()->geometry(), QRect(0, 0, 199, 200));
}

TEST_F(DoubleViewTest, TheAnimationSwitchShortensSlides) {
  buildTo(0);
  container_->setSlideDuration(DoubleView::kDefaultSlideDuration);
  // The divisor must be set before the push, because the slide takes its duration when it starts.
  // The group is looked up before events run again, while it still exists.
  setAnimationDivisor(100);
  container_->pushView(view(QStringLiteral("v2")));
  auto* group = container_->findChild<QParallelAnimationGroup*>();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->duration(), 5);
  // The divisor is no member of the fixture, so it is put back to 1 for the tests that follow.
  setAnimationDivisor(1);
  ASSERT_TRUE(settle());
}

}  // namespace
