// Loading of image files the views show or the core stores (artworks
// downloaded from the web service, covers of song files): such a file is
// hostile input. A header that promises more than kMaxImagePixels pixels is
// refused before anything is decoded, and a thumbnail is scaled while it
// is decoded, so a small file that unpacks to gigabytes costs no more than
// reading its header.
//
//   QPixmap cover = QPixmap::fromImage(loadBoundedImage(path, QSize(90, 90)));
//
// Threads: any thread (QImage and QImageReader only; a QPixmap is made by
// the caller, on the GUI thread).
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_BOUNDED_IMAGE_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_BOUNDED_IMAGE_H_

#include <QImage>
#include <QSize>
#include <QString>

// The most pixels an image may have (6000 x 6000: 144 MB decoded).
constexpr qint64 kMaxImagePixels = 6000LL * 6000LL;

enum class ImageVerdict {
  Fine,        // within the limit, and it decodes
  TooLarge,    // its header promises more than kMaxImagePixels
  Unreadable,  // missing, no image, or it does not decode
};

// The image at `path`, scaled while decoding to fit into `fit` (aspect kept)
// when `fit` is valid and smaller; a null image when the file is not Fine.
QImage loadBoundedImage(const QString& path, const QSize& fit = QSize());

// Whether the file is an image within the limit that decodes; a format that
// can (JPEG) decodes at thumbnail size, so a check of a large image stays
// cheap, and nothing is scaled after decoding.
ImageVerdict checkImageFile(const QString& path);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_BOUNDED_IMAGE_H_
