#include "bounded_image.h"

#include <QImageReader>

namespace {

// The size a decoding check scales to.
constexpr int kCheckSide = 64;

// Reads the header; false (and the reader untouched further) when the size
// is unknown or beyond the limit.
bool sizeWithinLimit(QImageReader& reader, QSize* size, bool* tooLarge) {
  *size = reader.size();
  *tooLarge = size->isValid() && qint64(size->width()) * size->height() > kMaxImagePixels;
  return size->isValid() && !size->isEmpty() && !*tooLarge;
}

QImage decode(const QString& path, const QSize& fit, ImageVerdict* verdict) {
  QImageReader reader(path);
  QSize size;
  bool tooLarge = false;
  if (!sizeWithinLimit(reader, &size, &tooLarge)) {
    *verdict = tooLarge ? ImageVerdict::TooLarge : ImageVerdict::Unreadable;
    return QImage();
  }
  if (fit.isValid() && (size.width() > fit.width() || size.height() > fit.height()))
    reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  *verdict = image.isNull() ? ImageVerdict::Unreadable : ImageVerdict::Fine;
  return image;
}

}  // namespace

QImage loadBoundedImage(const QString& path, const QSize& fit) {
  if (path.isEmpty()) return QImage();
  ImageVerdict verdict;
  return decode(path, fit, &verdict);
}

ImageVerdict checkImageFile(const QString& path) {
  if (path.isEmpty()) return ImageVerdict::Unreadable;
  ImageVerdict verdict;
  decode(path, QSize(kCheckSide, kCheckSide), &verdict);
  return verdict;
}
