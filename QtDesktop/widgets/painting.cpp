/*
 * Draws stretched theme images and measures text for other widgets. The slice functions build on
 * one another: nine slices are three horizontal rows, each row is three stretched pieces, and each
 * piece passes through one helper that skips null images and empty areas. Thanks to that helper
 * the callers can compute slice rectangles without checking whether they fit.
 */
#include "painting.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsBlurEffect>
#include <QPainter>

#include <cmath>

#include "theme_manager.h"

namespace {

// Draws `pixmap` stretched to exactly `target`; nothing for a null pixmap
// or an empty target.
void drawStretched(QPainter* painter, const QRect& target, const QPixmap& pixmap) {
  // The slice functions rely on this test: a middle squeezed to a negative width or height ends
  // here.
  if (pixmap.isNull() || target.width() <= 0 || target.height() <= 0) return;
  if (pixmap.size() == target.size()) {
    painter->drawPixmap(target.topLeft(), pixmap);
    return;
  }
  // Stretched by the painter with smooth filtering, rather than through a
  // scaled copy of the pixmap on every paint.
  const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
  // The hint is put back afterwards, so the caller's painter keeps its own setting.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawPixmap(target, pixmap);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

}  // namespace

QPixmap smoothScaled(const QPixmap& source, const QSize& size) {
  if (source.isNull() || size.isEmpty()) return QPixmap();
  // A very thin source could round to zero on one side: 1000x2 fitted into 100x100 gives 100x0,
  // which is raised to 100x1.
  const QSize target = source.size().scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  // A new pixmap's contents are undefined, so it is cleared first; otherwise transparent parts of
  // the source would show leftovers.
  auto drawn = [](const QPixmap& from, const QSize& to) {
    QPixmap result(to);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(QRect(QPoint(0, 0), to), from);
    return result;
  };
  QPixmap current = source;
  // Halving goes on only while both sides are at least twice the target, so it never falls below
  // it. For 1000x600 into 100x100 the target is 100x60, and the steps are 500x300, 250x150 and
  // 125x75, then one last draw to 100x60. A source smaller than the target skips the loop and is
  // enlarged in that last draw.
  while (current.width() >= 2 * target.width() && current.height() >= 2 * target.height())
    current = drawn(current, QSize(current.width() / 2, current.height() / 2));
  return current.size() == target ? current : drawn(current, target);
}

void drawHorizontalThreeSlice(QPainter* painter, const QRect& rect, const QPixmap& left,
                              const QPixmap& middle, const QPixmap& right) {
  // A null pixmap has width 0, so a missing cap leaves its room to the middle. With caps of 10 and
  // 12 in a rectangle 100 wide, the middle starts at 10 and is 78 wide, and the right cap starts
  // at 88. In one only 15 wide the caps are not shrunk: the right one starts at 3 and covers part
  // of the left.
  const int leftWidth = left.width();
  const int rightWidth = right.width();
  drawStretched(painter, QRect(rect.left(), rect.top(), leftWidth, rect.height()), left);
  drawStretched(painter,
                QRect(rect.left() + leftWidth, rect.top(), rect.width() - leftWidth - rightWidth,
                      rect.height()),
                middle);
  drawStretched(
      painter,
      QRect(rect.left() + rect.width() - rightWidth, rect.top(), rightWidth, rect.height()), right);
}

void drawVerticalThreeSlice(QPainter* painter, const QRect& rect, const QPixmap& top,
                            const QPixmap& middle, const QPixmap& bottom) {
  const int topHeight = top.height();
  const int bottomHeight = bottom.height();
  drawStretched(painter, QRect(rect.left(), rect.top(), rect.width(), topHeight), top);
  drawStretched(painter,
                QRect(rect.left(), rect.top() + topHeight, rect.width(),
                      rect.height() - topHeight - bottomHeight),
                middle);
  drawStretched(
      painter,
      QRect(rect.left(), rect.top() + rect.height() - bottomHeight, rect.width(), bottomHeight),
      bottom);
}

void drawNineSlice(QPainter* painter, const QRect& rect, const QPixmap& topLeft,
                   const QPixmap& topMiddle, const QPixmap& topRight, const QPixmap& bottomLeft,
                   const QPixmap& bottomMiddle, const QPixmap& bottomRight,
                   const QPixmap& middleLeft, const QPixmap& middleRight,
                   const QPixmap& middleFill) {
  // The left corners alone set the row heights; the other images of a row are stretched to them.
  // If a left corner is null, its whole row has height 0 and is not drawn.
  const int topHeight = topLeft.height();
  const int bottomHeight = bottomLeft.height();
  drawHorizontalThreeSlice(painter, QRect(rect.left(), rect.top(), rect.width(), topHeight),
                           topLeft, topMiddle, topRight);
  drawHorizontalThreeSlice(painter,
                           QRect(rect.left(), rect.top() + topHeight, rect.width(),
                                 rect.height() - topHeight - bottomHeight),
                           middleLeft, middleFill, middleRight);
  drawHorizontalThreeSlice(
      painter,
      QRect(rect.left(), rect.top() + rect.height() - bottomHeight, rect.width(), bottomHeight),
      bottomLeft, bottomMiddle, bottomRight);
}

void paintAlternatingRows(const QRect& rect, QPaintDevice* device) {
  constexpr int kBandHeight = 100;
  QPainter painter(device);
  const QColor even = ThemeManager::instance()->color(QStringLiteral("evenCell"));
  const QColor odd = ThemeManager::instance()->color(QStringLiteral("oddCell"));
  // For a height of 250 this gives 3 bands, at 0, 100 and 200, the last ending 50 pixels below the
  // rectangle. A height of 0 still gives one band.
  const int bands = ceilDiv(rect.height(), kBandHeight);
  for (int i = 0; i < bands; ++i) {
    painter.fillRect(QRect(rect.left(), rect.top() + i * kBandHeight, rect.width(), kBandHeight),
                     i % 2 == 0 ? even : odd);
  }
}

QGraphicsBlurEffect* createBlurEffect(QObject* parent) {
  auto* effect = new QGraphicsBlurEffect(parent);
  effect->setBlurRadius(12);
  return effect;
}

// Subtracting 1 first keeps exact multiples from gaining a piece: 200 by 100 gives 2, 201 gives 3.
// For a = 0 the result of 1 needs b above 1, where -1 / b truncates to 0; with b = 1 it is 0. b
// must not be 0.
int ceilDiv(int a, int b) { return (a - 1) / b + 1; }

// With a 200x40 rectangle at the origin and a size of 30x20, the result lies at (170, 10) and the
// rectangle is left 170 wide. Repeated calls on the same rectangle thus line items up from right
// to left without gaps.
void placeAtRightEdge(const QSize& size, QRect& rect, QRect& result) {
  result = QRect(QPoint(rect.left() + (rect.width() - size.width()),
                        rect.top() + (rect.height() - size.height()) / 2),
                 size);
  rect.setRight(result.left() - 1);
}

QString elideRight(int width, const QString& text, const QFont& font) {
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, width, 0);
}

int textWidth(const QString& text, const QFont& font) {
  // The advance rounded up: QFontMetrics rounds it to the nearest pixel,
  // and a box that much narrower than the text has it elided.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int fontHeight(const QFont& font) { return QFontMetrics(font).height(); }
