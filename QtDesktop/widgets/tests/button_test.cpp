/*
 * Drives three kinds of button with simulated mouse events and checks their signals, state and
 * looks. Each button is shown first, then pressed and released, with checks made between the two
 * steps because the held state exists only there. The plain button is judged by its signals, the
 * labelled one by the pixmap it displays, and the themed one by the grey level of its rendered
 * face.
 */
#include "button.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "button_with_bottom_label.h"
#include "gui_test.h"
#include "push_button.h"
#include "with_dark_theme.h"

namespace {

TEST(ButtonTest, ClicksOnlyWhenReleasedInside) {
  Button button;
  button.resize(40, 20);
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  QSignalSpy presses(&button, &Button::mousePress);
  QSignalSpy releases(&button, &Button::mouseRelease);
  QSignalSpy clicks(&button, &Button::clicked);

  QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(button.isPressed());
  QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_FALSE(button.isPressed());
  EXPECT_EQ(clicks.count(), 1);

  QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  // (60, 30) lies outside the 40 x 20 button. The press and release signals still come, two of
  // each by the end, but the click count stays at 1.
  gui_test::sendMouseMove(&button, QPoint(60, 30));
  QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(presses.count(), 2);
  EXPECT_EQ(releases.count(), 2);
  EXPECT_FALSE(button.isPressed());
}

TEST(ButtonWithBottomLabelTest, ShowsThePressedPixmapWhileHeld) {
  ButtonWithBottomLabel button;
  QPixmap normal(40, 40);
  normal.fill(Qt::red);
  QPixmap pressed(40, 40);
  pressed.fill(Qt::blue);
  button.setPixmap(normal);
  button.setPressedPixmap(pressed);
  button.setText(QStringLiteral("A long tab caption"));
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  const int captionWidth = button.textLabel()->width();
  // The wider part decides: a caption narrower than the 40 pixel icon would leave the button 40
  // wide.
  EXPECT_EQ(button.width(), qMax(captionWidth, 40));
  EXPECT_EQ(button.iconLabel()->size(), QSize(40, 40));

  // Copies of a QPixmap share a cache key, so equal keys prove that the label holds that very
  // pixmap without comparing pixels.
  auto shown = [&] { return button.iconLabel()->pixmap(Qt::ReturnByValue).cacheKey(); };
  EXPECT_EQ(shown(), normal.cacheKey());
  QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(shown(), pressed.cacheKey());
  QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(shown(), normal.cacheKey());
  gui_test::saveGrab(&button, QStringLiteral("button_with_bottom_label"));
}

TEST(PushButtonTest, TakesItsHeightFromTheMiddleImageAndDrawsTheSlices) {
  WithDarkTheme theme;
  PushButton button(QStringLiteral("Done"));
  // The theme object must exist by now, since the images named by this base come from it. The
  // height of 33 is never set here; the button takes it from the image.
  button.setPixmapBase(QStringLiteral("form_button"));
  button.setFixedWidth(90);
  EXPECT_EQ(button.height(), 33);
  ASSERT_TRUE(gui_test::showAndActivate(&button));
  const QImage up = button.grab().toImage();
  QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(45, 16));
  // Grabbed between press and release, as the darker face shows only while the button is held.
  const QImage down = button.grab().toImage();
  QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(45, 16));
  // The face comes from the images: light when up, darker while held.
  EXPECT_GT(qGray(up.pixel(45, 4)), 180);
  // x = 45 is the middle of the 90 pixel width and y = 4 is near the top edge. The same point is
  // compared in both grabs, so only the change of state can alter it.
  EXPECT_LT(qGray(down.pixel(45, 4)), qGray(up.pixel(45, 4)));
  gui_test::saveGrab(&button, QStringLiteral("push_button_form"));
}

}  // namespace
