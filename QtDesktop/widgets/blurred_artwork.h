// blurredArtwork: the blurred picture behind the album page's header and
// the now-playing view. The artwork is stretched over a `size` pixmap
// first filled with `background` and blurred with radius 12.
//
// The blur goes through a QGraphicsScene holding a QGraphicsPixmapItem
// with the effect: Qt 5 draws nothing when QWidget::render paints a widget
// that carries a QGraphicsBlurEffect, so a blurred label would leave the
// background flat.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_BLURRED_ARTWORK_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_BLURRED_ARTWORK_H_

#include <QColor>
#include <QPixmap>
#include <QSize>

QPixmap blurredArtwork(const QPixmap& artwork, const QColor& background,
                       const QSize& size = QSize(200, 200));

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_BLURRED_ARTWORK_H_
