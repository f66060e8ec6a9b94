// Navigation bars: the bar's height and buttons, the title reserves and
// rectangles, the playlists bar's action buttons moving its reserves.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "gui_test.h"
#include "playlists_navigation_bar.h"
#include "with_dark_theme.h"

namespace {

class NavigationBarTest : public ::testing::Test {
 protected:
  // Held as a member so that it exists before a test body builds its bar, and is still there when
  // that bar, a local of the body, is destroyed.
  WithDarkTheme theme_;
};

TEST_F(NavigationBarTest, HeightButtonsAndTitleReserves) {
  NavigationBar bar;
  // The height asked for here does not hold: once shown the bar is 32 pixels high, and the
  // rectangles below are that high too.
  bar.resize(800, 40);
  bar.setLeftText(QStringLiteral("Library"));
  bar.setRightText(QStringLiteral("A rather long title of an album that cannot fit in its half"));
  ASSERT_TRUE(gui_test::showAndActivate(&bar));
  EXPECT_EQ(bar.height(), 32);
  EXPECT_EQ(bar.backButton()->width(), 37);
  EXPECT_EQ(bar.homeButton()->width(), 37);
  EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("Back"));
  EXPECT_EQ(bar.homeButton()->toolTip(), QStringLiteral("Home"));
  // Two buttons of 37 pixels on top of the basic reserve of 8 give 8 + 2 * 37 = 82.
  EXPECT_EQ(bar.textReserve(NavigationBar::kLeftNavigation), 82);
  for (auto r :
       {NavigationBar::kLeftAction, NavigationBar::kRightNavigation, NavigationBar::kRightAction})
    EXPECT_EQ(bar.textReserve(r), 8);
  // The 800 pixels split into halves of 400. The left text gives up 82 pixels on both sides
  // although its action side reserves only 8, which leaves 236; the right text gives up 8 on both
  // sides and keeps 384.
  EXPECT_EQ(bar.leftTextRect(), QRect(82, 0, 400 - 2 * 82, 32));
  EXPECT_EQ(bar.rightTextRect(), QRect(408, 0, 400 - 16, 32));
  // Back, then Home, from the pane's margin of 15 px.
  EXPECT_EQ(bar.backButton()->mapTo(&bar, QPoint(0, 0)), QPoint(15, 4));
  EXPECT_EQ(bar.homeButton()->mapTo(&bar, QPoint(0, 0)), QPoint(52, 4));
  gui_test::saveGrab(&bar, QStringLiteral("navigation_bar"));

  // Unequal click counts, one and two, would expose the two signals being wired to the wrong
  // buttons.
  QSignalSpy backs(&bar, &NavigationBar::back);
  QSignalSpy homes(&bar, &NavigationBar::home);
  bar.backButton()->click();
  bar.homeButton()->click();
  bar.homeButton()->click();
  EXPECT_EQ(backs.count(), 1);
  EXPECT_EQ(homes.count(), 2);
  bar.disableButtons();
  EXPECT_FALSE(bar.backButton()->isEnabled());
  EXPECT_FALSE(bar.homeButton()->isEnabled());
}

TEST_F(NavigationBarTest, PlaylistActionsMoveTheirHalfsReserve) {
  PlaylistsNavigationBar bar;
  bar.resize(800, 32);
  bar.setLeftText(QStringLiteral("Playlists"));
  bar.setRightText(QStringLiteral("Ünïcode ☃"));
  ASSERT_TRUE(gui_test::showAndActivate(&bar));
  EXPECT_EQ(bar.height(), 32);
  EXPECT_FALSE(bar.rightAddButton()->isVisible());
  // Taken before an action button is shown, so that the end of the test can demand exactly this
  // rectangle back.
  const QRect plain = bar.rightTextRect();

  bar.show_right_add();
  bar.show_right_remove();
  const int widths = bar.rightAddButton()->width() + bar.rightRemoveButton()->width();
  EXPECT_GT(bar.rightAddButton()->width(), 0);
  EXPECT_LE(bar.rightAddButton()->width(), 30);
  // The reserve grows by the real widths of the shown buttons, so the title can't run under them.
  EXPECT_EQ(bar.textReserve(NavigationBar::kRightAction), 8 + widths);
  EXPECT_LT(bar.rightTextRect().width(), plain.width());
  bar.show_right_add();  // already shown: nothing changes
  EXPECT_EQ(bar.textReserve(NavigationBar::kRightAction), 8 + widths);
  // Add, then remove, at the right end of the right half.
  EXPECT_EQ(
      bar.rightRemoveButton()->geometry().right() + bar.rightRemoveButton()->parentWidget()->x(),
      800 - 15 - 1);
  gui_test::saveGrab(&bar, QStringLiteral("playlists_navigation_bar_actions"), 2);

  QSignalSpy adds(&bar, &PlaylistsNavigationBar::right_add);
  bar.rightAddButton()->click();
  EXPECT_EQ(adds.count(), 1);

  bar.hide_right_add();
  bar.hide_right_remove();
  // The second hide must take nothing more off: subtracting the width again would push the reserve
  // below 8.
  bar.hide_right_remove();
  EXPECT_EQ(bar.textReserve(NavigationBar::kRightAction), 8);
  EXPECT_EQ(bar.rightTextRect(), plain);
  EXPECT_EQ(bar.textReserve(NavigationBar::kLeftAction), 8);
  // The halves keep separate reserves, so showing a button on the left must leave the right one at
  // 8.
  bar.show_left_add();
  EXPECT_EQ(bar.textReserve(NavigationBar::kLeftAction), 8 + bar.leftAddButton()->width());
  EXPECT_EQ(bar.textReserve(NavigationBar::kRightAction), 8);
}

}  // namespace
