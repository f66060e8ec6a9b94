// Image files are hostile: a small PNG whose header promises 23,000 x
// 23,000 pixels is refused from its header, never decoded; images within
// the limit load, thumbnails come scaled, broken files are unreadable.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "black_png.h"
#include "bounded_image.h"

namespace {

class BoundedImageTest : public testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QString writeImage(const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(BoundedImageTest, AHugeHeaderIsRefusedWithoutDecoding) {
  const QString bomb = write(QStringLiteral("bomb.png"), blackPng(23000));
  ASSERT_LT(QFile(bomb).size(), 2 << 20);
  // Without the limit this file decodes (a 66 MB mono image) and loads.
  EXPECT_EQ(checkImageFile(bomb), ImageVerdict::TooLarge);
  EXPECT_TRUE(loadBoundedImage(bomb).isNull());
  EXPECT_TRUE(loadBoundedImage(bomb, QSize(90, 90)).isNull());
}

TEST_F(BoundedImageTest, ImagesWithinTheLimitLoadAndThumbnailsComeScaled) {
  const QString wide = writeImage(QStringLiteral("wide.png"), 400, 200);
  EXPECT_EQ(checkImageFile(wide), ImageVerdict::Fine);
  EXPECT_EQ(loadBoundedImage(wide).size(), QSize(400, 200));
  EXPECT_EQ(loadBoundedImage(wide, QSize(90, 90)).size(), QSize(90, 45));
  // A picture smaller than the box keeps its size.
  EXPECT_EQ(loadBoundedImage(wide, QSize(800, 800)).size(), QSize(400, 200));
  // The limit itself still loads.
  const QString edge = write(QStringLiteral("edge.png"), blackPng(6000));
  EXPECT_EQ(checkImageFile(edge), ImageVerdict::Fine);
  EXPECT_EQ(loadBoundedImage(edge, QSize(60, 60)).size(), QSize(60, 60));
  const QString over = write(QStringLiteral("over.png"), blackPng(6001));
  EXPECT_EQ(checkImageFile(over), ImageVerdict::TooLarge);
}

TEST_F(BoundedImageTest, MissingEmptyAndBrokenFilesAreUnreadable) {
  QByteArray truncated = blackPng(300);
  truncated.truncate(60);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty.png", QByteArray()},
      {"text.png", QByteArray("not an image at all")},
      {"truncated.png", truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write(QString::fromLatin1(c.name), c.bytes);
    EXPECT_EQ(checkImageFile(path), ImageVerdict::Unreadable);
    EXPECT_TRUE(loadBoundedImage(path).isNull());
  }
  EXPECT_EQ(checkImageFile(dir_.filePath(QStringLiteral("missing.png"))), ImageVerdict::Unreadable);
  EXPECT_EQ(checkImageFile(QString()), ImageVerdict::Unreadable);
}

}  // namespace
