// The seek bar's download stripes: the doubled stripe image and its tiling
// from a sliding source window, checked pixel by pixel.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "progress_slider.h"

namespace {

const QRgb kColumns[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
const QRgb kUntouched = qRgb(9, 9, 9);

// A 4 x 2 stripe whose columns have the four colours above.
QPixmap stripe() {
  QImage image(4, 2, QImage::Format_ARGB32);
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 2; ++y) image.setPixel(x, y, kColumns[x]);
  }
  return QPixmap::fromImage(image);
}

TEST(Stripes, DoubledStripeHoldsTheImageTwice) {
  const QImage doubled = ProgressSlider::makeDoubledStripe(stripe()).toImage();
  ASSERT_EQ(doubled.size(), QSize(8, 2));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(doubled.pixel(x, 1), kColumns[x % 4]) << x;
  EXPECT_TRUE(ProgressSlider::makeDoubledStripe(QPixmap()).isNull());
}

// Pixel x of the area shows column (x + window left) of the stripe: tiles
// aligned to x = 0, the first one partial, the last one cut at the edge.
TEST(Stripes, TilesFollowTheSlidingWindow) {
  const QPixmap doubled = ProgressSlider::makeDoubledStripe(stripe());
  const struct {
    int left;    // the window's left edge: the animation phase
    int startX;  // where the stripes begin
    int end;     // the area's right edge
  } cases[] = {{0, 0, 16}, {1, 0, 16}, {3, 2, 11}, {2, 5, 6}, {0, 7, 7}, {1, 9, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " start " << c.startX);
    QImage canvas(20, 2, QImage::Format_ARGB32);
    canvas.fill(kUntouched);
    {
      QPainter painter(&canvas);
      ProgressSlider::drawStripeTiles(&painter, QRect(0, 0, c.end, 2), c.startX, doubled,
                                      QRect(c.left, 0, 4, 2));
    }
    for (int x = 0; x < 20; ++x) {
      const bool striped = x >= c.startX && x < c.end;
      EXPECT_EQ(canvas.pixel(x, 0), striped ? kColumns[(x + c.left) % 4] : kUntouched) << x;
    }
  }
}

}  // namespace
