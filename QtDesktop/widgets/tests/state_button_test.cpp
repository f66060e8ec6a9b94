/*
 * Drives a StateButton through clicks, direct state changes and screen grabs to pin down its size,
 * its cycle and what it paints. A state is an index in the order of the addState calls, starting
 * at 0.
 */
#include "state_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui_test.h"
#include "with_dark_theme.h"

namespace {

class StateButtonTest : public ::testing::Test {
 protected:
  // Built with the fixture, so the theme is selected before a test body creates its button and
  // outlives that button.
  WithDarkTheme theme_;
};

TEST_F(StateButtonTest, TakesTheSizeOfItsBackground) {
  StateButton button(QStringLiteral("repeat_button.png"),
                     QStringLiteral("repeat_button_pressed.png"));
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  EXPECT_EQ(button.size(), QSize(24, 31));
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST_F(StateButtonTest, CyclesOnClicksAndIgnoresOutOfRangeStates) {
  StateButton button(QStringLiteral("repeat_button.png"),
                     QStringLiteral("repeat_button_pressed.png"));
  button.addState(QStringLiteral("repeat_off.png"));
  button.addState(QStringLiteral("repeat_one.png"));
  button.addState(QStringLiteral("repeat_all.png"));
  ASSERT_EQ(button.stateCount(), 3);
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  std::vector<int> seen{button.state()};
  for (int i = 0; i < 3; ++i) {
    // The point lies about the middle of the 24x31 background, so the click lands inside the
    // button.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(12, 15));
    seen.push_back(button.state());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));

  button.setState(2);
  EXPECT_EQ(button.state(), 2);
  // Three states make 0 to 2 the valid indexes; 3 and -1 lie just outside and must leave the state
  // at 2.
  button.setState(3);
  EXPECT_EQ(button.state(), 2);
  button.setState(-1);
  EXPECT_EQ(button.state(), 2);
  // From the last state, 2, the step wraps to 0.
  button.nextState();
  EXPECT_EQ(button.state(), 0);
}

TEST_F(StateButtonTest, WithoutStatesStaysAtTheFirstState) {
  StateButton button(QStringLiteral("eq_button.png"), QStringLiteral("eq_button_pressed.png"));
  // Calls made before a state exists must leave no trace: otherwise the single step after the two
  // addState calls would not land on 1.
  button.nextState();
  button.nextState();
  EXPECT_EQ(button.state(), 0);
  button.addState(QStringLiteral("eq.png"));
  button.addState(QStringLiteral("eq_active.png"));
  button.nextState();
  EXPECT_EQ(button.state(), 1);
}

TEST_F(StateButtonTest, PaintsTheCurrentStateImage) {
  StateButton button(QStringLiteral("repeat_button.png"),
                     QStringLiteral("repeat_button_pressed.png"));
  button.addState(QStringLiteral("repeat_off.png"));
  button.addState(QStringLiteral("repeat_all.png"));
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  const QImage off = button.grab().toImage();
  button.setState(1);
  const QImage all = button.grab().toImage();
  EXPECT_NE(off, all);
  gui_test::saveGrab(&button, QStringLiteral("state_button_repeat_all"));
}

}  // namespace
