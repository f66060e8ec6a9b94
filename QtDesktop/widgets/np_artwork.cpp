/*
 * Keeps the picture as given and a copy scaled for the current size, so that painting does not
 * repeat the costly scaling. A new picture or a resize renews the copy from the original, which
 * avoids adding up losses.
 */
#include "np_artwork.h"

#include <QPainter>

#include "painting.h"

NPArtwork::NPArtwork(QWidget* parent) : QFrame(parent) {
  QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void NPArtwork::setPixmap(const QPixmap& pixmap) {
  source_ = pixmap;
  // Here source_ is already null while scaled_ still holds the old picture, which goes on being
  // painted; later resizes leave that copy as it is.
  if (source_.isNull()) return;
  rescale();
}

void NPArtwork::setFramed(bool framed) {
  framed_ = framed;
  update();
}

void NPArtwork::rescale() {
  scaled_ = smoothScaled(source_, size());
  update();
}

void NPArtwork::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (!source_.isNull()) rescale();
}

void NPArtwork::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (scaled_.isNull()) return;
  QPainter painter(this);
  const QRect r = rect();
  painter.drawPixmap(r, scaled_);
  if (framed_) {
    painter.setPen(QColor(200, 200, 200, 100));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.drawLine(r.bottomRight(), r.bottomLeft());
    painter.drawLine(r.bottomLeft(), r.topLeft());
  }
}
