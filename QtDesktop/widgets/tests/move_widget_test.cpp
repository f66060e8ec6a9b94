#include "move_widget.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "gui_test.h"

namespace {

// A frameless window whose top 40 pixels are a drag frame with a button.
class MoveWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.setWindowFlags(Qt::FramelessWindowHint);
    window_.resize(300, 200);
    frame_ = new MoveWidget(&window_);
    frame_->setGeometry(0, 0, 300, 40);
    button_ = new QPushButton(QStringLiteral("x"), frame_);
    button_->setGeometry(250, 5, 40, 30);
    window_.move(100, 100);
    ASSERT_TRUE(gui_test::showAndActivate(&window_));
    start_ = window_.pos();
  }

  QWidget window_;
  MoveWidget* frame_ = nullptr;
  QPushButton* button_ = nullptr;
  QPoint start_;
};

TEST_F(MoveWidgetTest, DragsTheWindowWithTheMouse) {
  gui_test::sendMousePress(frame_, QPoint(20, 10));
  EXPECT_TRUE(frame_->isDragging());
  gui_test::sendMouseMove(frame_, QPoint(50, 30));
  EXPECT_EQ(window_.pos(), start_ + QPoint(30, 20));
  // The frame moved with the window: the mouse is again at (20, 10) in it.
  gui_test::sendMouseMove(frame_, QPoint(25, 15));
  EXPECT_EQ(window_.pos(), start_ + QPoint(35, 25));
  gui_test::sendMouseRelease(frame_, QPoint(20, 10));
  EXPECT_FALSE(frame_->isDragging());
  gui_test::sendMouseMove(frame_, QPoint(80, 30), Qt::NoButton);
  EXPECT_EQ(window_.pos(), start_ + QPoint(35, 25));
  gui_test::saveGrab(&window_, QStringLiteral("move_widget"));
}

TEST_F(MoveWidgetTest, ANewDragStartsFromTheNewPressPoint) {
  gui_test::sendMousePress(frame_, QPoint(20, 10));
  gui_test::sendMouseMove(frame_, QPoint(30, 10));
  gui_test::sendMouseRelease(frame_, QPoint(20, 10));
  const QPoint afterFirst = window_.pos();
  gui_test::sendMousePress(frame_, QPoint(100, 20));
  gui_test::sendMouseMove(frame_, QPoint(100, 20));
  EXPECT_EQ(window_.pos(), afterFirst);
  gui_test::sendMouseMove(frame_, QPoint(90, 25));
  EXPECT_EQ(window_.pos(), afterFirst + QPoint(-10, 5));
}

TEST_F(MoveWidgetTest, APressOnAChildButtonNeitherDragsNorBlocksIt) {
  QSignalSpy clicks(button_, &QPushButton::clicked);
  // A press on the frame where the button lies, as the frame would get it
  // if the button passed it on: no drag.
  gui_test::sendMousePress(frame_, QPoint(260, 20));
  EXPECT_FALSE(frame_->isDragging());
  gui_test::sendMouseMove(frame_, QPoint(200, 30));
  gui_test::sendMouseRelease(frame_, QPoint(200, 30));
  EXPECT_EQ(window_.pos(), start_);
  QTest::mouseClick(button_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(window_.pos(), start_);
}

}  // namespace
