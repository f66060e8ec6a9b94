#include "blurred_artwork.h"

#include <algorithm>

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

#include "painting.h"

QPixmap blurredArtwork(const QPixmap& artwork, const QColor& background, const QSize& size) {
  QPixmap result(size);
  // The colour is rebuilt opaque: the blur's soft edges must not let the
  // window show through.
  QColor opaque = background;
  opaque.setAlpha(255);
  result.fill(opaque);
  if (artwork.isNull() || size.isEmpty()) return result;

  // A large picture is first brought near the size with a fast scale: the
  // blur hides the difference, and the smooth scale of a small one runs on
  // this thread (Qt splits a larger one over its global thread pool).
  constexpr int kSmoothFrom = 256;
  QPixmap source = artwork;
  if (source.width() > kSmoothFrom || source.height() > kSmoothFrom)
    source = source.scaled(std::max(size.width(), std::min(source.width(), kSmoothFrom)),
                           std::max(size.height(), std::min(source.height(), kSmoothFrom)),
                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QGraphicsScene scene;
  auto* item =
      new QGraphicsPixmapItem(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  item->setGraphicsEffect(createBlurEffect(nullptr));
  scene.addItem(item);
  scene.setSceneRect(0, 0, size.width(), size.height());
  QPainter painter(&result);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  scene.render(&painter, QRectF(0, 0, size.width(), size.height()), scene.sceneRect());
  return result;
}
