#include "blurred_artwork.h"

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

  QGraphicsScene scene;
  auto* item = new QGraphicsPixmapItem(
      artwork.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  item->setGraphicsEffect(createBlurEffect(nullptr));
  scene.addItem(item);
  scene.setSceneRect(0, 0, size.width(), size.height());
  QPainter painter(&result);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  scene.render(&painter, QRectF(0, 0, size.width(), size.height()), scene.sceneRect());
  return result;
}
