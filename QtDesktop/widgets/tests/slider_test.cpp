#include "slider.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "gui_test.h"
#include "with_dark_theme.h"

namespace {

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slider_.setOrientation(Qt::Horizontal);
    slider_.setRange(0, 1000);
    ASSERT_TRUE(gui_test::showAndActivate(&slider_));
  }

  void press(int x) { gui_test::sendMousePress(&slider_, QPoint(x, 5)); }
  void move(int x) { gui_test::sendMouseMove(&slider_, QPoint(x, 5)); }
  void release(int x) { gui_test::sendMouseRelease(&slider_, QPoint(x, 5)); }

  WithDarkTheme theme_;
  Slider slider_;
};

TEST_F(SliderTest, HorizontalFormIs158PixelsWithA137PixelTrack) {
  EXPECT_EQ(slider_.size(), QSize(158, 10));
  EXPECT_EQ(slider_.trackLength(), 137);
  EXPECT_EQ(slider_.halfKnob(), 10);
  EXPECT_EQ(slider_.focusPolicy(), Qt::NoFocus);
  slider_.setValue(400);
  gui_test::saveGrab(&slider_, QStringLiteral("slider_horizontal"), 4);
}

TEST_F(SliderTest, PressesAtTheEndsGiveTheLimits) {
  // x -> value, pressed with the knob in the middle: the ends jump, a press
  // on the knob (x 78) leaves the value.
  const struct {
    int x;
    int value;
  } cases[] = {{10, 0}, {0, 0}, {147, 1000}, {157, 1000}, {78, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    slider_.setValue(500);
    press(c.x);
    EXPECT_EQ(slider_.value(), c.value);
    release(c.x);
  }
}

TEST_F(SliderTest, ADragOfHalfTheTrackMovesHalfTheRangeWhereverTheKnobStarts) {
  for (int start : {0, 123, 300}) {
    SCOPED_TRACE(start);
    slider_.setValue(start);
    // The knob's centre for this value.
    const int knob = 10 + 137 * start / 1000;
    QSignalSpy updated(&slider_, &Slider::sliderUpdated);
    press(knob);
    EXPECT_TRUE(slider_.isKnobGrabbed());
    EXPECT_EQ(slider_.value(), start);
    move(knob + 137 / 2);  // 68 px of 137: 496.35 -> 496
    EXPECT_EQ(slider_.value(), start + 496);
    release(knob + 137 / 2);
    EXPECT_FALSE(slider_.isKnobGrabbed());
    EXPECT_EQ(updated.count(), 2);  // the press and the move; not the release
  }
}

TEST_F(SliderTest, APressBesideTheKnobJumpsOnceThenDrags) {
  slider_.setValue(0);
  QSignalSpy updated(&slider_, &Slider::sliderUpdated);
  press(100);  // (100 - 10) / 137 of the range: 656
  EXPECT_EQ(slider_.value(), 656);
  EXPECT_EQ(updated.count(), 1);
  move(110);  // 10 px further, relative to the press: +73
  EXPECT_EQ(slider_.value(), 729);
  move(400);  // clamped by the range
  EXPECT_EQ(slider_.value(), 1000);
  EXPECT_EQ(updated.count(), 3);
  release(400);
  move(10);  // no button held any more
  EXPECT_EQ(slider_.value(), 1000);
}

TEST_F(SliderTest, AnEmptyRangePaintsTheKnobAtTheStartWithNoFill) {
  slider_.setRange(5, 5);
  const QImage image = slider_.grab().toImage();
  gui_test::saveGrab(&slider_, QStringLiteral("slider_empty_range"), 4);
  // The knob image stands at x 0 .. 20: the painted picture there equals
  // the knob; beyond it only the bare track shows.
  QPixmap expected(slider_.size());
  expected.fill(Qt::transparent);
  const QImage knob = QImage(ThemeManager::instance()->imagePath("slider_knob.png"));
  ASSERT_FALSE(knob.isNull());
  int differing = 0;
  for (int y = 0; y < knob.height(); ++y) {
    for (int x = 0; x < knob.width(); ++x) {
      const QRgb k = knob.pixel(x, y);
      if (qAlpha(k) == 255 && image.pixel(x, y) != k) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // Without fill the track right of the knob looks like an untouched track.
  Slider bare;
  bare.setOrientation(Qt::Horizontal);
  bare.setRange(0, 10);
  bare.setValue(0);
  const QImage zero = bare.grab().toImage();
  EXPECT_EQ(image, zero);
}

TEST_F(SliderTest, VerticalFormIsAnEqualiserBand) {
  Slider band;
  band.setOrientation(Qt::Vertical);
  band.setRange(-12, 12);
  band.setValue(6);
  ASSERT_TRUE(gui_test::showAndActivate(&band));
  EXPECT_EQ(band.size(), QSize(9, 128));
  EXPECT_EQ(band.trackLength(), 128 - 21);
  EXPECT_EQ(band.halfKnob(), 10);
  // Positions grow upwards: a press near the bottom is the minimum.
  gui_test::sendMousePress(&band, QPoint(4, 127));
  EXPECT_EQ(band.value(), -12);
  gui_test::sendMouseRelease(&band, QPoint(4, 127));
  gui_test::sendMousePress(&band, QPoint(4, 0));
  EXPECT_EQ(band.value(), 12);
  gui_test::sendMouseRelease(&band, QPoint(4, 0));
  band.setValue(6);
  gui_test::saveGrab(&band, QStringLiteral("slider_vertical"), 4);
}

}  // namespace
