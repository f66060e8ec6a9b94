/*
 * Shows a scrolling view over a page of chosen height and checks the knob that stands in for its
 * scroll bar. The knob's size and position follow from the content height and the bar's value; in
 * the other direction, drags and wheel turns on the knob change that value. The tests call build
 * first, which makes and shows the view, and then refresh where they need up-to-date knob figures.
 * Mouse and wheel events go straight to the knob, and the result is read from the bar.
 */
#include "scroll_area_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui_test.h"
#include "scroll_area_knob.h"
#include "scroller.h"
#include "with_dark_theme.h"

namespace {

class ScrollAreaTest : public ::testing::Test {
 protected:
  // A view whose viewport is `viewportHeight` high over a page
  // `contentHeight` high.
  void build(int viewportHeight, int contentHeight) {
    // Replaces and so destroys any earlier view, which lets a test call build repeatedly in a
    // loop.
    view_ = std::make_unique<ScrollAreaListView>();
    auto* page = new QWidget;
    page->setMinimumHeight(contentHeight);
    view_->setWidget(page);
    view_->resize(300, viewportHeight);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
    // The page gets its final height only once it is laid out, and the knob's figures depend on
    // it. Content lower than the viewport is stretched to fill it.
    ASSERT_TRUE(gui_test::waitUntil(
        [&] { return page->height() == std::max(contentHeight, viewportHeight); }));
    ASSERT_EQ(view_->viewport()->height(), viewportHeight);
  }

  ScrollAreaKnob* knob() const { return view_->knob(); }
  QScrollBar* bar() const { return view_->verticalScrollBar(); }

  // Lets the viewport repaint, which refreshes the knob.
  void refresh() {
    view_->viewport()->repaint();
    // The height comes from page(), because widget() on this view returns the view itself.
    view_->updateKnob(view_->page()->height());
  }

  // Declared before the view, so the view is destroyed first and never outlives the theme.
  WithDarkTheme theme_;
  std::unique_ptr<ScrollAreaListView> view_;
};

TEST_F(ScrollAreaTest, KnobFiguresFollowTheContentAndTheValue) {
  const struct {
    int content;
    bool visible;
    int height;
    int track;
  } cases[] = {
      {4000, true, 40, 352},    // 400 * 400 / 4000
      {100000, true, 20, 372},  // the product gives 1: the minimum height
      {400, false, 0, 0},       // the content fits exactly
      {200, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    build(400, c.content);
    refresh();
    ASSERT_EQ(knob()->isVisible(), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(knob()->height(), c.height);
    EXPECT_EQ(knob()->trackLength(), c.track);
    // The knob starts at x 279 and is 16 wide, so columns 295 to 299 stay free at its right.
    EXPECT_EQ(knob()->geometry().left(), 300 - 1 - 5 - 15);
    EXPECT_EQ(knob()->width(), 16);
    EXPECT_EQ(knob()->y(), 4);
    bar()->setValue(bar()->maximum());
    refresh();
    // At the maximum the first case puts the knob at 4 + 352 = 356; with its height of 40 it ends
    // at 396, 4 above the bottom.
    EXPECT_EQ(knob()->y(), 4 + c.track);
  }
}

TEST_F(ScrollAreaTest, ItsBarIsAZeroWidthScroller) {
  build(400, 4000);
  EXPECT_TRUE(qobject_cast<Scroller*>(bar()));
  EXPECT_EQ(bar()->width(), 0);
  EXPECT_EQ(view_->objectName(), QStringLiteral("ScrollAreaView"));
  EXPECT_EQ(view_->focusPolicy(), Qt::WheelFocus);
  EXPECT_EQ(view_->widget(), view_.get());
  // The page lets the row bands through, as list pages do.
  view_->page()->setAutoFillBackground(false);
  bar()->setValue(bar()->maximum() / 3);
  refresh();
  EXPECT_TRUE(knob()->isVisible());
  const QImage shown = view_->grab().toImage();
  // Bands of the theme's even and odd cells, 100 pixels high, behind the page.
  EXPECT_EQ(shown.pixelColor(50, 50), QColor(43, 43, 46));
  EXPECT_EQ(shown.pixelColor(50, 150), QColor(31, 31, 31));
  // The knob's image shows over the bands.
  const QPoint knobMiddle = knob()->geometry().center();
  EXPECT_NE(shown.pixelColor(knobMiddle), shown.pixelColor(knobMiddle.x(), 2));
  gui_test::saveGrab(view_.get(), QStringLiteral("scroll_area_list_view"));
}

TEST_F(ScrollAreaTest, DraggingTheKnobByTheTrackCoversTheRangeAndClamps) {
  build(400, 4000);
  refresh();
  // Travel counts from this press point, so the place where the knob is gripped doesn't shift the
  // value.
  const QPoint grip(8, 20);
  gui_test::sendMousePress(knob(), grip);
  gui_test::sendMouseMove(knob(), grip + QPoint(0, 176));  // half the track
  EXPECT_EQ(bar()->value(), bar()->maximum() / 2);
  gui_test::sendMouseMove(knob(), grip + QPoint(0, 352));
  EXPECT_EQ(bar()->value(), bar()->maximum());
  gui_test::sendMouseMove(knob(), grip + QPoint(0, 900));
  EXPECT_EQ(bar()->value(), bar()->maximum());
  gui_test::sendMouseRelease(knob(), grip + QPoint(0, 900));
  // After the release moves do nothing.
  gui_test::sendMouseMove(knob(), grip, Qt::NoButton);
  EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(ScrollAreaTest, DraggingWithNoRoomToTravelIsIgnored) {
  build(27, 1000);  // knob 20 + 8 > 27: the track is -1
  refresh();
  ASSERT_LE(knob()->trackLength(), 0);
  // Starting in the middle makes a change in either direction visible; at a limit, clamping could
  // hide it.
  const int middle = bar()->maximum() / 2;
  bar()->setValue(middle);
  gui_test::sendMousePress(knob(), QPoint(8, 5));
  gui_test::sendMouseMove(knob(), QPoint(8, 50));
  EXPECT_EQ(bar()->value(), middle);
  // No release was sent, so the button still counts as held. A track of 0 is the other edge case:
  // a value per pixel of travel would mean dividing by zero.
  knob()->setTrackLength(0);
  gui_test::sendMouseMove(knob(), QPoint(8, 60));
  EXPECT_EQ(bar()->value(), middle);
}

TEST_F(ScrollAreaTest, TheWheelScrollsThreeStepsANotch) {
  build(400, 4000);
  refresh();
  const struct {
    int delta;
    int steps;
  } cases[] = {{120, 3}, {-120, -3}, {30, 0}, {240, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    bar()->setValue(1000);
    QWheelEvent event(QPointF(8, 8), QPointF(knob()->mapToGlobal(QPoint(8, 8))), QPoint(),
                      QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob(), &event);
    // Accepted even when the turn is too small to scroll, so the event isn't passed on to the
    // parent.
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(bar()->value(), 1000 - c.steps * bar()->singleStep());
  }
}

TEST_F(ScrollAreaTest, ASecondScrollAreaReplacesTheKnob) {
  build(400, 4000);
  // QPointer turns null when its object is deleted, so the checks below don't touch a dead knob or
  // compare with an address that a new object may have reused.
  QPointer<ScrollAreaKnob> old = knob();
  QPointer<QScrollBar> oldBar = bar();
  view_->setScrollArea(view_.get());
  // The old knob must be gone as soon as the call returns, without waiting for the event loop.
  EXPECT_TRUE(old.isNull());
  ASSERT_TRUE(knob());
  EXPECT_NE(bar(), oldBar.data());
  EXPECT_TRUE(qobject_cast<Scroller*>(bar()));
}

}  // namespace
