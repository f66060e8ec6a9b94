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

// How a size to fit into is met: by scaling the decoded image where the
// format cannot scale while decoding, or never (a check that only needs the
// file to decode).
enum class Fitting { Always, WhileDecodingOnly };

QImage decode(const QString& path, const QSize& fit, Fitting fitting, ImageVerdict* verdict) {
  QImageReader reader(path);
  QSize size;
  bool tooLarge = false;
  if (!sizeWithinLimit(reader, &size, &tooLarge)) {
    *verdict = tooLarge ? ImageVerdict::TooLarge : ImageVerdict::Unreadable;
    return QImage();
  }
  // A reader that cannot scale while decoding (PNG) decodes the whole image
  // and then scales it smoothly, on Qt's thread pool: a check is spared that.
  const bool scale =
      fitting == Fitting::Always || reader.supportsOption(QImageIOHandler::ScaledSize);
  if (scale && fit.isValid() && (size.width() > fit.width() || size.height() > fit.height()))
    reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  *verdict = image.isNull() ? ImageVerdict::Unreadable : ImageVerdict::Fine;
  return image;
}

}  // namespace

QImage loadBoundedImage(const QString& path, const QSize& fit) {
  if (path.isEmpty()) return QImage();
  ImageVerdict verdict;
  return decode(path, fit, Fitting::Always, &verdict);
}

ImageVerdict checkImageFile(const QString& path) {
  if (path.isEmpty()) return ImageVerdict::Unreadable;
  ImageVerdict verdict;
  decode(path, QSize(kCheckSide, kCheckSide), Fitting::WhileDecodingOnly, &verdict);
  return verdict;
}
