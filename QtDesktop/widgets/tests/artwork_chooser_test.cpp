/*
 * Checks how colour histograms compare pictures and how the image selector lays out, scrolls and
 * replaces its squares. The histogram tests need no window: they build images in memory, count
 * their colours and compare the counts. The selector tests share a fixture that fills a 400 x 300
 * selector with five pictures and shows it, so each starts with the first picture selected and the
 * strip at rest. Selection changes at once while the strip follows in an animation, so positions
 * are read only after the slide has ended.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "color_histogram.h"
#include "gui_test.h"
#include "image_selector.h"
#include "pixmap.h"
#include "with_dark_theme.h"

namespace {

// A picture with a little of everything: a gradient and a few blocks.
QImage samplePicture(int width, int height) {
  // The blocks sit off centre, so a mirrored copy differs in layout but not in its colours. At 120
  // x 90 the yellow block is 40 x 22 at the top left and the white one 30 x 30 at (60, 45).
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor(200, 40, 30));
  gradient.setColorAt(1, QColor(20, 60, 180));
  painter.fillRect(image.rect(), gradient);
  painter.fillRect(0, 0, width / 3, height / 4, QColor(250, 220, 60));
  painter.fillRect(width / 2, height / 2, width / 4, height / 3, Qt::white);
  return image;
}

// Gives 64 x 64 = 4096 pixels of one colour, the count the bin test expects in a single bin.
QImage filled(const QColor& color) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

ColorHistogram histogramOf(const QImage& image) {
  ColorHistogram h;
  h.compute(image);
  return h;
}

TEST(ColorHistogramTest, SimilarityOfPicturePairs) {
  const QImage picture = samplePicture(120, 90);
  // Counted first and then cleared, so the cases below test the state clear() leaves behind, not
  // that of a new object.
  ColorHistogram cleared = histogramOf(picture);
  cleared.clear();
  // Both bounds are inclusive, so 1.0 to 1.0 demands an exact match. Mirroring moves pixels
  // without changing any count. Fast scaling to twice the size repeats pixels instead of blending
  // them, so the proportions stay and 0.99 only leaves room for rounding. Black against white has
  // to stay under 0.9, the threshold passed to isSimilar() below.
  const struct {
    const char* what;
    ColorHistogram a, b;
    float low, high;
  } cases[] = {
      {"itself", histogramOf(picture), histogramOf(picture), 1.0f, 1.0f},
      {"its mirror", histogramOf(picture), histogramOf(picture.mirrored(true, false)), 1.0f, 1.0f},
      {"itself at twice the size", histogramOf(picture),
       histogramOf(picture.scaled(240, 180, Qt::IgnoreAspectRatio, Qt::FastTransformation)), 0.99f,
       1.0f},
      {"in another format", histogramOf(picture),
       histogramOf(picture.convertToFormat(QImage::Format_RGB888)), 1.0f, 1.0f},
      {"black against white", histogramOf(filled(Qt::black)), histogramOf(filled(Qt::white)), 0.0f,
       0.8999f},
      {"against a cleared one", cleared, histogramOf(picture), 0.0f, 0.0f},
      {"a cleared one against it", histogramOf(picture), cleared, 0.0f, 0.0f},
      {"two cleared ones", cleared, cleared, 0.0f, 0.0f},
      {"an empty image", histogramOf(picture), histogramOf(QImage()), 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const float s = ColorHistogram::similarity(c.a, c.b);
    EXPECT_GE(s, c.low);
    EXPECT_LE(s, c.high);
  }
  EXPECT_TRUE(ColorHistogram::isSimilar(histogramOf(picture),
                                        histogramOf(picture.mirrored(true, false)), 0.9f));
  // Two histograms without counts score 0, not 1, so even identical empty ones are not similar.
  EXPECT_FALSE(ColorHistogram::isSimilar(cleared, cleared, 0.9f));
}

// Sixteen bins over 256 values make each bin 16 values wide: 0 / 16 = 0, 128 / 16 = 8 and 255 / 16
// = 15. The picture has one colour, so each channel has all its 4096 pixels in one bin.
TEST(ColorHistogramTest, CountsSixteenBinsPerChannel) {
  const ColorHistogram h = histogramOf(filled(QColor(0, 128, 255)));
  EXPECT_EQ(h.binCount(), 16u);
  EXPECT_EQ(h.pixelCount(), 64u * 64u);
  EXPECT_EQ(h.red()[0], 4096u);
  EXPECT_EQ(h.green()[8], 4096u);
  EXPECT_EQ(h.blue()[15], 4096u);
  // Clearing removes the bins themselves: the count falls to 0 and does not stay at sixteen empty
  // bins.
  ColorHistogram copy = h;
  copy.clear();
  EXPECT_EQ(copy.binCount(), 0u);
  EXPECT_EQ(copy.pixelCount(), 0u);
  EXPECT_TRUE(copy.red().empty());
}

class ImageSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    selector_.resize(400, 300);
    const QColor colours[] = {QColor(200, 60, 40), QColor(60, 160, 70), QColor(50, 90, 200),
                              QColor(220, 200, 60), QColor(150, 60, 170)};
    for (const QColor& colour : colours) {
      QImage image = samplePicture(300, 200);
      // The painter is a temporary that ends with this statement, so painting is finished before
      // the image is turned into a pixmap.
      QPainter(&image).fillRect(40, 40, 120, 120, colour);
      selector_.addPixmap(QPixmap::fromImage(image));
    }
    ASSERT_TRUE(gui_test::showAndActivate(&selector_));
  }

  int stripX() const { return selector_.strip()->x(); }

  // Declared before the selector, so the theme is in place when the selector is built and outlives
  // it.
  WithDarkTheme theme_;
  ImageSelector selector_;
};

TEST_F(ImageSelectorTest, LaysSquaresFortyPixelsApartWithTheSelectedOneCentred) {
  // The height is half the width, 400 / 2 = 200, though the widget itself is 300 high; usedRect()
  // leaves out the lower 100 pixels. Each square is 200 wide with a gap of 40, hence a step of
  // 240, and centring the first one puts the strip at (400 - 200) / 2 = 100.
  EXPECT_EQ(selector_.heightForWidth(400), 200);
  EXPECT_EQ(selector_.usedRect(), QRect(0, 0, 400, 200));
  EXPECT_EQ(selector_.selectedIndex(), 0);
  EXPECT_EQ(stripX(), 100);
  ASSERT_EQ(selector_.strip()->count(), 5);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    Pixmap* image = selector_.strip()->pixmapAt(k);
    EXPECT_EQ(image->geometry(), QRect(k * 240, 0, 200, 200));
    EXPECT_EQ(image->scaledWidth(), 200);  // 300 x 200 kept in ratio
    EXPECT_EQ(image->scaledHeight(), 133);
  }
  gui_test::saveGrab(&selector_, QStringLiteral("image_selector"));
}

TEST_F(ImageSelectorTest, ClickingTheThirdSlidesTheStripByTwoSquaresAndGaps) {
  QTest::mouseClick(selector_.strip()->pixmapAt(2), Qt::LeftButton);
  EXPECT_EQ(selector_.selectedIndex(), 2);  // at once
  // slide() is non-null only while the strip is moving, which is how the tests tell a running
  // animation from a finished one. The target is 100 - 480 = -380.
  QPropertyAnimation* slide = selector_.slide();
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->duration(), 500);
  EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::OutQuart);
  EXPECT_EQ(slide->endValue().toRect().x(), 100 - 2 * 240);
  ASSERT_TRUE(gui_test::waitUntil([&] { return !selector_.slide(); }, 5000));
  EXPECT_EQ(stripX(), 100 - 2 * 240);
  gui_test::saveGrab(&selector_, QStringLiteral("image_selector_third"));

  // The selected one again: nothing moves.
  QTest::mouseClick(selector_.strip()->pixmapAt(2), Qt::LeftButton);
  EXPECT_FALSE(selector_.slide());
  EXPECT_EQ(stripX(), 100 - 2 * 240);

  // Clearing also resets the selection from 2 to 0, so no index is left pointing at a removed
  // picture.
  selector_.clear();
  EXPECT_EQ(selector_.selectedIndex(), 0);
  EXPECT_EQ(selector_.strip()->count(), 0);
}

TEST_F(ImageSelectorTest, InALayoutItIsNeverHigherThanHalfItsWidth) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* selector = new ImageSelector;
  // The layout makes the window the selector's parent, so the window deletes it. The stretch below
  // takes the 100 pixels of height the selector does not use.
  layout->addWidget(selector);
  layout->addStretch();
  selector->addPixmap(QPixmap::fromImage(samplePicture(300, 300)));
  window.resize(400, 300);
  ASSERT_TRUE(gui_test::showAndActivate(&window));
  EXPECT_EQ(selector->size(), QSize(400, 200));
  EXPECT_EQ(selector->strip()->pixmapAt(0)->geometry(), QRect(0, 0, 200, 200));
}

TEST_F(ImageSelectorTest, ReplacingKeepsThePlaceAndABadIndexIsIgnored) {
  selector_.replacePixmap(1, QPixmap::fromImage(filled(Qt::red)));
  // The old picture was 300 x 200 and scaled to 200 x 133. A height of 200 therefore shows that
  // the square one has taken its place, enlarged from 64 x 64.
  EXPECT_EQ(selector_.strip()->pixmapAt(1)->scaledWidth(), 200);
  EXPECT_EQ(selector_.strip()->pixmapAt(1)->scaledHeight(), 200);
  // Valid places are 0 to 4. An index past the end or below zero must neither append a picture nor
  // remove one.
  selector_.replacePixmap(7, QPixmap::fromImage(filled(Qt::red)));
  selector_.replacePixmap(-1, QPixmap::fromImage(filled(Qt::red)));
  EXPECT_EQ(selector_.strip()->count(), 5);
}

}  // namespace
