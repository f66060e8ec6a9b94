#include "gui_test.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Records the buttons every mouse event carried.
class Recorder : public QWidget {
 public:
  std::vector<std::pair<QEvent::Type, Qt::MouseButtons>> events;
  QPoint lastGlobal;

 protected:
  void mousePressEvent(QMouseEvent* e) override { record(e); }
  void mouseMoveEvent(QMouseEvent* e) override { record(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { record(e); }

 private:
  void record(QMouseEvent* e) {
    events.emplace_back(e->type(), e->buttons());
    lastGlobal = e->globalPos();
  }
};

TEST(GuiTestTest, WaitUntilRunsTheEventLoopAndGivesUpAtTheTimeout) {
  bool fired = false;
  QTimer::singleShot(20, [&] { fired = true; });
  EXPECT_TRUE(gui_test::waitUntil([&] { return fired; }, 2000));
  EXPECT_FALSE(gui_test::waitUntil([] { return false; }, 50));
}

TEST(GuiTestTest, MouseMovesCarryTheHeldButtons) {
  Recorder widget;
  widget.resize(100, 100);
  widget.setMouseTracking(true);
  ASSERT_TRUE(gui_test::showAndActivate(&widget));
  gui_test::sendMousePress(&widget, QPoint(10, 10));
  gui_test::sendMouseMove(&widget, QPoint(30, 40));
  gui_test::sendMouseRelease(&widget, QPoint(30, 40));
  gui_test::sendMouseMove(&widget, QPoint(50, 50), Qt::NoButton);
  ASSERT_EQ(widget.events.size(), 4u);
  EXPECT_EQ(widget.events[0],
            std::make_pair(QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)));
  EXPECT_EQ(widget.events[1], std::make_pair(QEvent::MouseMove, Qt::MouseButtons(Qt::LeftButton)));
  EXPECT_EQ(widget.events[2], std::make_pair(QEvent::MouseButtonRelease, Qt::MouseButtons()));
  EXPECT_EQ(widget.events[3], std::make_pair(QEvent::MouseMove, Qt::MouseButtons()));
  EXPECT_EQ(widget.lastGlobal, widget.mapToGlobal(QPoint(50, 50)));
}

TEST(GuiTestTest, SavesAGrabIntoTheBuildTree) {
  QWidget widget;
  widget.resize(32, 24);
  widget.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30);"));
  ASSERT_TRUE(gui_test::showAndActivate(&widget));
  const QString path = gui_test::saveGrab(&widget, QStringLiteral("gui_test_grab"));
  ASSERT_FALSE(path.isEmpty());
  const QImage image(path);
  EXPECT_EQ(image.size(), QSize(32, 24));
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(10, 200, 30));
}

}  // namespace
