/*
 * Draws into small images and reads the pixels back to pin down the slicing, banding and scaling
 * helpers, and checks the arithmetic, text and placement helpers by their results. The slice tests
 * use one-colour pieces, so a pixel's colour tells which piece covered it and where one piece
 * gives way to the next. The fixture's helpers paint into a fresh image and turn a pixel row into
 * a string of letters; tests that need another image size set up their own.
 */
#include "painting.h"

#include <gtest/gtest.h>

#include <QGraphicsBlurEffect>
#include <QImage>
#include <QPainter>

#include "with_dark_theme.h"

namespace {

QPixmap solid(int width, int height, const QColor& color) {
  QPixmap pixmap(width, height);
  pixmap.fill(color);
  return pixmap;
}

// These four must stay distinct and opaque, since exact equality with them is how a pixel is
// assigned to a piece.
const QColor kBackground(Qt::black);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

class PaintingTest : public ::testing::Test {
 protected:
  // Paints into a fresh 100 x 20 black image.
  template <typename Paint>
  QImage paint(Paint&& draw) {
    // This format has no transparency, so colours read back compare equal to the opaque constants.
    QImage image(100, 20, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    draw(&painter);
    return image;
  }
  // Colour of every pixel of row y, as a string of letters (r g b, '.' for
  // the background), to compare regions at a glance.
  static std::string row(const QImage& image, int y) {
    std::string out;
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A blended or otherwise unexpected colour becomes '?', so it breaks the comparison instead
      // of passing as background.
      out += c == kRed ? 'r' : c == kGreen ? 'g' : c == kBlue ? 'b' : c == kBackground ? '.' : '?';
    }
    return out;
  }
};

// The rectangle covers x 10 to 59 and y 5 to 14. The caps keep their widths of 5 and 7, the middle
// gets 50 - 5 - 7 = 38, and the pieces, only 3 high, are stretched to 10. Rows 4 and 15 lie just
// outside and must stay untouched.
TEST_F(PaintingTest, ThreeSliceFillsLeftMiddleAndRight) {
  const QImage image = paint([](QPainter* p) {
    drawHorizontalThreeSlice(p, QRect(10, 5, 50, 10), solid(5, 3, kRed), solid(1, 3, kGreen),
                             solid(7, 3, kBlue));
  });
  const std::string expected = std::string(10, '.') + std::string(5, 'r') + std::string(38, 'g') +
                               std::string(7, 'b') + std::string(40, '.');
  EXPECT_EQ(row(image, 5), expected);
  EXPECT_EQ(row(image, 14), expected);
  EXPECT_EQ(row(image, 4), std::string(100, '.'));
  EXPECT_EQ(row(image, 15), std::string(100, '.'));
}

// A null pixmap counts as a cap of width 0, which leaves 40 - 5 = 35 pixels to the middle.
TEST_F(PaintingTest, ANullRightPieceLetsTheMiddleRunToTheEdge) {
  const QImage image = paint([](QPainter* p) {
    drawHorizontalThreeSlice(p, QRect(0, 0, 40, 20), solid(5, 20, kRed), solid(1, 20, kGreen),
                             QPixmap());
  });
  EXPECT_EQ(row(image, 10), std::string(5, 'r') + std::string(35, 'g') + std::string(60, '.'));
}

// The caps need 10 pixels and only 8 are there, so the middle would be -2 wide and must be left
// out. The right cap starts at 8 - 5 = 3 and hides the last two columns of the left one.
TEST_F(PaintingTest, AWidthBelowTheCapsDrawsOnlyTheCaps) {
  const QImage image = paint([](QPainter* p) {
    drawHorizontalThreeSlice(p, QRect(0, 0, 8, 20), solid(5, 20, kRed), solid(1, 20, kGreen),
                             solid(5, 20, kBlue));
  });
  const std::string line = row(image, 10);
  EXPECT_EQ(line.find('g'), std::string::npos);
  // The right cap is drawn last, over the left one.
  EXPECT_EQ(line.substr(0, 8), "rrrbbbbb");
}

// With no top piece and a bottom piece 4 high, the middle runs from 0 to 25 and the bottom from 26
// to 29. The pieces are 3 wide, so blue or green at x 5 also shows that they are stretched across.
TEST_F(PaintingTest, VerticalThreeSliceUsesTheHeights) {
  QImage image(10, 30, QImage::Format_RGB32);
  image.fill(kBackground);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    drawVerticalThreeSlice(&painter, QRect(0, 0, 10, 30), QPixmap(), solid(3, 1, kGreen),
                           solid(3, 4, kBlue));
  }
  EXPECT_EQ(image.pixelColor(5, 0), kGreen);
  EXPECT_EQ(image.pixelColor(5, 25), kGreen);
  EXPECT_EQ(image.pixelColor(5, 26), kBlue);
  EXPECT_EQ(image.pixelColor(5, 29), kBlue);
}

TEST_F(PaintingTest, NineSliceStacksThreeRows) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(kBackground);
  {
    QPainter painter(&image);
    const QPixmap corner = solid(3, 3, kRed);
    const QPixmap edge = solid(1, 3, kBlue);
    const QPixmap side = solid(3, 1, kBlue);
    // Corner, edge, corner is passed twice, for the top and bottom rows, followed by the two sides
    // and the centre.
    drawNineSlice(&painter, image.rect(), corner, edge, corner, corner, edge, corner, side, side,
                  solid(1, 1, kGreen));
  }
  EXPECT_EQ(image.pixelColor(0, 0), kRed);
  EXPECT_EQ(image.pixelColor(19, 19), kRed);
  EXPECT_EQ(image.pixelColor(10, 1), kBlue);
  EXPECT_EQ(image.pixelColor(1, 10), kBlue);
  EXPECT_EQ(image.pixelColor(18, 10), kBlue);
  EXPECT_EQ(image.pixelColor(10, 10), kGreen);
  // The borders are 3 pixels thick, so the centre spans 3 to 16 both ways; these are its first and
  // last pixels.
  EXPECT_EQ(image.pixelColor(3, 3), kGreen);
  EXPECT_EQ(image.pixelColor(16, 16), kGreen);
}

TEST_F(PaintingTest, AlternatingRowsOf250PixelsAreEvenOddEven) {
  // The band colours come from the theme, which this fixture doesn't set up by itself.
  WithDarkTheme theme;
  const QColor even(43, 43, 46);
  const QColor odd(31, 31, 31);
  QImage image(30, 300, QImage::Format_RGB32);
  // Starts in a colour that neither band has, so a pixel left unpainted would show.
  image.fill(kRed);
  // A height of 250 needs three bands of 100. The image is taller than the rectangle so that the
  // end of the last band can be seen.
  paintAlternatingRows(QRect(0, 0, 30, 250), &image);
  EXPECT_EQ(image.pixelColor(10, 0), even);
  EXPECT_EQ(image.pixelColor(10, 99), even);
  EXPECT_EQ(image.pixelColor(10, 100), odd);
  EXPECT_EQ(image.pixelColor(10, 199), odd);
  EXPECT_EQ(image.pixelColor(10, 200), even);
  // The third band runs 50 pixels past the rectangle.
  EXPECT_EQ(image.pixelColor(10, 299), even);
}

TEST(PaintingFunctionsTest, CeilDiv) {
  const struct {
    // Exact multiples aren't rounded up, 101 / 100 gives 2, and a dividend of 0 still gives 1, not
    // 0.
    int a, b, expected;
  } cases[] = {{0, 100, 1}, {1, 100, 1}, {100, 100, 1}, {101, 100, 2}, {250, 100, 3}, {7, 2, 4}};
  for (const auto& c : cases) EXPECT_EQ(ceilDiv(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(PaintingFunctionsTest, PlaceAtRightEdgeCutsTheRectangle) {
  QRect rect(10, 20, 100, 30);
  QRect result;
  // The item goes to x 10 + 100 - 20 = 90 and is centred at y 20 + (30 - 10) / 2 = 30. The
  // rectangle is changed in place and loses those 20 pixels, so a further call would put its item
  // to the left of this one.
  placeAtRightEdge(QSize(20, 10), rect, result);
  EXPECT_EQ(result, QRect(90, 30, 20, 10));
  EXPECT_EQ(rect, QRect(10, 20, 80, 30));
}

TEST(PaintingFunctionsTest, MeasuresAndElidesText) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QString text = QStringLiteral("A rather long title of a song");
  const int full = textWidth(text, font);
  EXPECT_GT(full, textWidth(QStringLiteral("A rather"), font));
  // Text that fits comes back unchanged; only text that is too wide gets the ellipsis, whose own
  // width counts towards the limit.
  EXPECT_EQ(elideRight(full + 10, text, font), text);
  const QString elided = elideRight(full / 2, text, font);
  EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
  EXPECT_LE(textWidth(elided, font), full / 2);
  EXPECT_EQ(fontHeight(font), QFontMetrics(font).height());
  EXPECT_GT(fontHeight(font), 10);
}

TEST(PaintingFunctionsTest, BlurEffectBelongsToItsParent) {
  QObject parent;
  // The parent deletes the effect at the end of the test, so the test must not.
  QGraphicsBlurEffect* effect = createBlurEffect(&parent);
  EXPECT_EQ(effect->parent(), &parent);
  EXPECT_DOUBLE_EQ(effect->blurRadius(), 12);
}

// Smooth scaling keeps the aspect ratio like QPixmap::scaled, and averages:
// fine black and white stripes shrink to an even grey, not to one of them.
TEST(PaintingFunctionsTest, SmoothScaledFitsAndAverages) {
  // The tighter side sets the scale: 600 x 400 into 200 x 200 gives 200 * 400 / 600 = 133 high. A
  // smaller picture is enlarged to fit, and the 8 x 600 sliver, which would be 0.67 wide, keeps
  // one pixel.
  struct {
    QSize source;
    QSize box;
    QSize expected;
  } const cases[] = {{{600, 600}, {150, 150}, {150, 150}},
                     {{600, 400}, {200, 200}, {200, 133}},
                     {{640, 480}, {500, 500}, {500, 375}},
                     {{100, 100}, {300, 200}, {200, 200}},
                     {{8, 600}, {50, 50}, {1, 50}}};
  for (const auto& c : cases) {
    QImage stripes(c.source, QImage::Format_ARGB32);
    // Neighbouring pixels alternate both ways, so half are black and half white, and a true
    // average lies near 128 where picking single pixels would give 0 or 255.
    for (int y = 0; y < stripes.height(); ++y)
      for (int x = 0; x < stripes.width(); ++x)
        stripes.setPixelColor(x, y, (x + y) % 2 == 0 ? Qt::black : Qt::white);
    const QImage scaled = smoothScaled(QPixmap::fromImage(stripes), c.box).toImage();
    EXPECT_EQ(c.expected, scaled.size()) << c.source.width() << "x" << c.source.height();
    // Only a reduction to half the width or less mixes enough source pixels for a dependable grey;
    // the 500 x 375 and the enlarged 200 x 200 cases check the size alone.
    if (c.expected.width() * 2 <= c.source.width()) {
      const QColor middle = scaled.pixelColor(scaled.width() / 2, scaled.height() / 2);
      EXPECT_NEAR(middle.red(), 128, 24) << c.source.width() << "x" << c.source.height();
    }
  }
  // A null source or a box without width gives a null pixmap.
  EXPECT_TRUE(smoothScaled(QPixmap(), QSize(10, 10)).isNull());
  EXPECT_TRUE(smoothScaled(solid(10, 10, kRed), QSize(0, 10)).isNull());
}

}  // namespace
