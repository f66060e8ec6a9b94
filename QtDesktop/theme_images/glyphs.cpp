/*
 * Turns a glyph name into strokes and filled shapes on a QPainter. drawGlyph looks the name up in
 * a static table of small drawing functions, works out a square, a scale and a stroke width from
 * the box, and hands the function a Canvas built from them. The functions give coordinates on the
 * 24-unit grid; Canvas maps these to device pixels and, for small icons, rounds them. Painter
 * state is saved before a glyph and restored after it, so a function may change pens or
 * composition modes, but its push() and pop() calls must pair up.
 */
#include "glyphs.h"

#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QVector>
#include <QtMath>
#include <cmath>
#include <functional>

namespace {

// Draws in glyph units (a 24 x 24 grid) with the glyph's colour, mapped to
// device pixels by `units`. Small icons snap to the pixel grid: strokes
// are whole pixels wide and their centres sit where such a stroke covers
// whole pixels (pixel centres for odd widths, pixel edges for even ones),
// and filled shapes end on pixel edges, so lines come out crisp instead of
// smeared over two half-inked pixels.
class Canvas {
 public:
  Canvas(QPainter& painter, const QColor& color, const QTransform& units, double strokePixels,
         bool snap)
      : p_(painter), color_(color), units_(units), stroke_(strokePixels), snap_(snap) {
    const long width = std::lround(stroke_);
    strokeOffset_ = (width % 2 == 1) ? 0.5 : 0.0;
  }

  // Glyph units to device pixels; `forStroke` snaps to stroke centres.
  QPointF map(const QPointF& unitPoint, bool forStroke) const {
    const QPointF d = units_.map(unitPoint);
    if (!snap_) return d;
    // With the offset 0.5 a mapped 8.0 becomes round(7.5) + 0.5 = 8.5, the middle of a pixel; with
    // the offset 0 it stays at 8, on the edge.
    const double off = forStroke ? strokeOffset_ : 0.0;
    return QPointF(std::round(d.x() - off) + off, std::round(d.y() - off) + off);
  }
  // A length in glyph units as pixels (whole pixels when snapping).
  double length(double units) const {
    const double d = units * scale();
    // The lower limit of one pixel keeps a tiny radius from rounding to zero.
    return snap_ ? qMax(1.0, std::round(d)) : d;
  }
  // The determinant is the factor by which areas grow, so its root is the factor for lengths,
  // provided both axes scale alike. The scale of an active push() is included.
  double scale() const { return std::sqrt(std::abs(units_.determinant())); }

  void stroke(const QPainterPath& path) {
    // The path is already in device pixels when it is drawn, so the pen width is too: a push()
    // that shrinks a shape leaves its lines as thick as before.
    p_.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(mapPath(path, true));
  }
  void fill(const QPainterPath& path) { fillDevice(mapPath(path, false)); }
  void line(double x1, double y1, double x2, double y2) {
    QPainterPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    stroke(path);
  }
  void polyline(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
      // The path must start with moveTo(), since lineTo() on an empty path would draw a line from
      // (0, 0).
      if (first) {
        path.moveTo(point);
      } else {
        path.lineTo(point);
      }
      first = false;
    }
    if (closed) path.closeSubpath();
    stroke(path);
  }
  void polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    path.closeSubpath();
    fill(path);
  }
  void circle(double cx, double cy, double r) {
    QPainterPath path;
    // A snapped centre plus a whole-pixel radius puts the four outermost points on stroke centres
    // as well, so the ring stays symmetrical.
    path.addEllipse(map(QPointF(cx, cy), true), length(r), length(r));
    strokeDevice(path);
  }
  void disc(double cx, double cy, double r) {
    // A whole number of pixels across, its edges on pixel edges.
    const double diameter = snap_ ? qMax(1.0, std::round(2 * r * scale())) : 2 * r * scale();
    QPointF centre = units_.map(QPointF(cx, cy));
    if (snap_) {
      // An odd diameter needs its centre in the middle of a pixel, an even one on an edge. A
      // 3-pixel disc at 9.5 covers 8 to 11; a 4-pixel disc at 12 covers 10 to 14.
      const double off = std::fmod(diameter, 2.0) / 2;
      centre = QPointF(std::round(centre.x() - off) + off, std::round(centre.y() - off) + off);
    }
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    fillDevice(path);
  }
  void roundRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    // The two corners snap separately, so all four sides land on stroke centres, though the width
    // may differ from the exact one by up to a pixel. The corner radius is not rounded.
    path.addRoundedRect(QRectF(map(QPointF(x, y), true), map(QPointF(x + w, y + h), true)),
                        r * scale(), r * scale());
    strokeDevice(path);
  }
  void fillRoundRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(map(QPointF(x, y), false), map(QPointF(x + w, y + h), false)),
                        r * scale(), r * scale());
    fillDevice(path);
  }
  // An arc of the circle (cx, cy, r) from `start` through `span` degrees
  // (counter-clockwise, 0 at three o'clock).
  void arc(double cx, double cy, double r, double start, double span) {
    strokeDevice(arcPath(cx, cy, r, start, span));
  }
  // An arc as arc() that ends in an open arrow head pointing along it.
  void arrowArc(double cx, double cy, double r, double start, double span) {
    arc(cx, cy, r, start, span);
    const double end = qDegreesToRadians(start + span);
    const QPointF centre = map(QPointF(cx, cy), true);
    const double radius = length(r);
    // Uses the same snapped centre and radius as arcPath(), so the head sits exactly on the end of
    // the arc. The sine is subtracted because angles run counter-clockwise while device y grows
    // downwards.
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // Direction of travel at the end (counter-clockwise on screen for a
    // positive span) and the normal to it.
    const double sign = span >= 0 ? 1 : -1;
    // For start 30 and span 130 the arc ends at 160 degrees, on the upper left, and `along` is
    // about (-0.34, 0.94): mostly downwards, as counter-clockwise travel is there. A negative span
    // flips it.
    const QPointF along(-std::sin(end) * sign, -std::cos(end) * sign);
    const QPointF across(-along.y(), along.x());
    const double head = 3.2 * scale();
    QPainterPath path;
    // Each arm goes back and sideways by the same amount, so it meets the direction of travel at
    // 45 degrees.
    path.moveTo(tip - head * along + head * across);
    path.lineTo(tip);
    path.lineTo(tip - head * along - head * across);
    strokeDevice(path);
  }
  void text(const QRectF& box, const QString& text, double pixelUnits) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(pixelUnits * scale())));
    p_.setFont(font);
    p_.setPen(color_);
    p_.drawText(QRectF(map(box.topLeft(), false), map(box.bottomRight(), false)), Qt::AlignCenter,
                text);
  }
  // Draws what follows in units moved by `local` (applied before the
  // glyph's own mapping), until pop().
  void push(const QTransform& local) {
    // The old mapping is kept on a stack, so pushes can nest.
    saved_.append(units_);
    // Qt applies the left factor of a product first, so the order matters: swapped, `local` would
    // act in device pixels instead of glyph units.
    units_ = local * units_;
  }
  // Needs an earlier push() that is still open, since takeLast() must not be called on an empty
  // vector.
  void pop() { units_ = saved_.takeLast(); }
  QPainter& painter() { return p_; }

 private:
  QPainterPath arcPath(double cx, double cy, double r, double start, double span) const {
    const QPointF centre = map(QPointF(cx, cy), true);
    const double radius = length(r);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Moves to the start of the arc without drawing; arcTo() alone would first draw a line there
    // from the path's current point.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    return path;
  }
  QPainterPath mapPath(const QPainterPath& path, bool forStroke) const {
    QPainterPath mapped = units_.map(path);
    if (!snap_) return mapped;
    const double off = forStroke ? strokeOffset_ : 0.0;
    for (int i = 0; i < mapped.elementCount(); ++i) {
      const QPainterPath::Element e = mapped.elementAt(i);
      // Only the points a line passes through snap; curve handles keep
      // the curve's shape.
      if (e.type == QPainterPath::CurveToElement) continue;
      // A cubic curve is stored as three elements: the first handle as CurveToElement, then the
      // second handle and the end point, both as CurveToDataElement. A data element followed by
      // another one is therefore the second handle and is left alone, while the last one is the
      // end point and snaps.
      if (e.type == QPainterPath::CurveToDataElement &&
          (i + 1 < mapped.elementCount() &&
           mapped.elementAt(i + 1).type == QPainterPath::CurveToDataElement)) {
        continue;
      }
      mapped.setElementPositionAt(i, std::round(e.x - off) + off, std::round(e.y - off) + off);
    }
    return mapped;
  }
  void strokeDevice(const QPainterPath& path) {
    p_.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(path);
  }
  void fillDevice(const QPainterPath& path) {
    // Without this the pen of an earlier stroke would outline the shape and push its edges beyond
    // the snapped size.
    p_.setPen(Qt::NoPen);
    p_.setBrush(color_);
    p_.drawPath(path);
  }

  // Borrowed from the caller of drawGlyph, so a Canvas must not outlive it.
  QPainter& p_;
  QColor color_;
  // Current mapping from glyph units to device pixels, including open push() calls.
  QTransform units_;
  QVector<QTransform> saved_;
  // Stroke width in device pixels, fixed for the whole glyph.
  double stroke_;
  double strokeOffset_ = 0;
  bool snap_;
};

}  // namespace

// A cloud outline made of overlapping circles on a flat base.
QPainterPath cloudPath(double unit) {
  auto circle = [unit](double x, double y, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(x * unit, y * unit), r * unit, r * unit);
    return path;
  };
  const QPainterPath a = circle(7.2, 14.3, 3.8);
  const QPainterPath b = circle(12.6, 10.6, 5.4);
  const QPainterPath c = circle(17.6, 14.5, 3.6);
  QPainterPath base;
  // The rectangle runs between the centres of the outer circles, x 7.2 to 17.6, and ends at y
  // 18.1. Both circles have their lowest point there too (14.3 + 3.8 and 14.5 + 3.6), so the base
  // joins them without a step; changing one circle means changing the rectangle with it.
  base.addRect(QRectF(7.2 * unit, 14 * unit, 10.4 * unit, 4.1 * unit));
  return a.united(b).united(c).united(base).simplified();
}

namespace {

void shuffleLines(Canvas& c) {
  QPainterPath one;
  one.moveTo(3, 7);
  one.lineTo(7, 7);
  // Both handles lie at x = 12, level with their end points, so the curve leaves and arrives
  // horizontally and passes through (12, 12), where the second line crosses it.
  one.cubicTo(12, 7, 12, 17, 17, 17);
  one.lineTo(20, 17);
  c.stroke(one);
  QPainterPath two;
  two.moveTo(3, 17);
  two.lineTo(7, 17);
  two.cubicTo(12, 17, 12, 7, 17, 7);
  two.lineTo(20, 7);
  c.stroke(two);
  c.polyline({{17.5, 4.5}, {20.5, 7}, {17.5, 9.5}});
  c.polyline({{17.5, 14.5}, {20.5, 17}, {17.5, 19.5}});
}

void repeatLoop(Canvas& c) {
  QPainterPath top;
  top.moveTo(4, 12.5);
  top.lineTo(4, 10);
  top.quadTo(4, 7, 7, 7);
  top.lineTo(19, 7);
  c.stroke(top);
  c.polyline({{16.5, 4.5}, {19, 7}, {16.5, 9.5}});
  // The lower half is the upper one turned by 180 degrees about (12, 12), so (4, 12.5) becomes
  // (20, 11.5). A change to one half needs the matching change here.
  QPainterPath bottom;
  bottom.moveTo(20, 11.5);
  bottom.lineTo(20, 14);
  bottom.quadTo(20, 17, 17, 17);
  bottom.lineTo(5, 17);
  c.stroke(bottom);
  c.polyline({{7.5, 14.5}, {5, 17}, {7.5, 19.5}});
}

void sparkle(Canvas& c, double cx, double cy, double r) {
  QPainterPath star;
  star.moveTo(cx, cy - r);
  // Each side bends towards the centre, its control point, which gives four sharp tips with hollow
  // sides.
  star.quadTo(cx, cy, cx + r, cy);
  star.quadTo(cx, cy, cx, cy + r);
  star.quadTo(cx, cy, cx - r, cy);
  star.quadTo(cx, cy, cx, cy - r);
  c.fill(star);
}

// The shuffle arrows made room for a variant's sign in the bottom right.
void smallShuffle(Canvas& c) {
  // Points are scaled first and then moved up by one unit: the lower arrow tip goes from (20.5,
  // 17) to (16.4, 12.6).
  c.push(QTransform().translate(0, -1).scale(0.8, 0.8));
  shuffleLines(c);
  c.pop();
}

void speaker(Canvas& c, int waves) {
  QPainterPath body;
  body.moveTo(2, 9);
  body.lineTo(6, 9);
  body.lineTo(11, 4.5);
  body.lineTo(11, 19.5);
  body.lineTo(6, 15);
  body.lineTo(2, 15);
  body.closeSubpath();
  c.fill(body);
  if (waves == 0) {
    c.line(15, 9, 21, 15);
    c.line(21, 9, 15, 15);
  }
  // The radii are 6.4, 9.8 and 13.2, each arc reaching 45 degrees above and below the horizontal.
  // With no waves the loop does not run and only the cross stands beside the body.
  for (int i = 1; i <= waves; ++i) c.arc(11, 12, 3 + i * 3.4, -45, 90);
}

void noteShape(Canvas& c, double x, double y, double scale) {
  // A quaver: head, stem and flag.
  QPainterPath head;
  head.addEllipse(QPointF(x, y), 3.6 * scale, 3 * scale);
  c.fill(head);
  // (x, y) is the centre of the head. The stem stands 3.2 units to its right, within the head's
  // half width of 3.6, so the two join at every `scale`.
  const double stemX = x + 3.2 * scale;
  c.line(stemX, y, stemX, y - 13 * scale);
  QPainterPath flag;
  flag.moveTo(stemX, y - 13 * scale);
  flag.cubicTo(stemX + 3 * scale, y - 12 * scale, stemX + 6 * scale, y - 10 * scale,
               stemX + 5 * scale, y - 6 * scale);
  c.stroke(flag);
}

void listLines(Canvas& c, double right, int count) {
  const double ys[] = {6, 11, 16};
  // The last line stops 5 units short to leave room for a sign: right = 15 and count = 3 end at
  // 15, 15 and 10. `count` must not exceed the three heights in `ys`.
  for (int i = 0; i < count; ++i) c.line(4, ys[i], i == count - 1 ? right - 5 : right, ys[i]);
}

void phone(Canvas& c) { c.roundRect(7, 2.5, 10, 19, 2.2); }

using GlyphFunction = std::function<void(Canvas&)>;

const QMap<QString, GlyphFunction>& glyphs() {
  // Built once, on the first call, and then shared. The functions capture nothing and get all they
  // need from the Canvas.
  static const QMap<QString, GlyphFunction> table = {
      {QStringLiteral("play"),
       [](Canvas& c) {
         c.polygon({{8, 5}, {19.5, 12}, {8, 19}});
       }},
      {QStringLiteral("pause"),
       [](Canvas& c) {
         c.fillRoundRect(6, 5, 4.2, 14, 1.2);
         c.fillRoundRect(13.8, 5, 4.2, 14, 1.2);
       }},
      {QStringLiteral("previous"),
       [](Canvas& c) {
         c.fillRoundRect(4.5, 6, 2.6, 12, 1);
         c.polygon({{19, 6}, {8.5, 12}, {19, 18}});
       }},
      {QStringLiteral("next"),
       [](Canvas& c) {
         c.fillRoundRect(16.9, 6, 2.6, 12, 1);
         c.polygon({{5, 6}, {15.5, 12}, {5, 18}});
       }},
      {QStringLiteral("note"), [](Canvas& c) { noteShape(c, 9, 17.5, 1.0); }},
      {QStringLiteral("disc"),
       [](Canvas& c) {
         c.circle(12, 12, 9);
         c.disc(12, 12, 2.2);
         // A highlight on the upper left, from just past twelve o'clock to just short of nine.
         c.arc(12, 12, 5.5, 100, 70);
       }},
      {QStringLiteral("person"),
       [](Canvas& c) {
         c.circle(12, 8, 4);
         QPainterPath body;
         body.moveTo(4.5, 20.5);
         body.cubicTo(4.5, 15.5, 8, 14, 12, 14);
         body.cubicTo(16, 14, 19.5, 15.5, 19.5, 20.5);
         c.stroke(body);
       }},
      {QStringLiteral("tag"),
       [](Canvas& c) {
         c.polyline({{4, 4}, {12, 4}, {20.5, 12.5}, {12.5, 20.5}, {4, 12}}, true);
         c.disc(8.5, 8.5, 1.7);
       }},
      {QStringLiteral("cloud"), [](Canvas& c) { c.stroke(cloudPath()); }},
      {QStringLiteral("cloudoff"),
       [](Canvas& c) {
         c.stroke(cloudPath());
         c.line(4, 4, 20.5, 20.5);
       }},
      {QStringLiteral("everything"),
       [](Canvas& c) {
         c.roundRect(4, 4, 6.5, 6.5, 1.5);
         c.roundRect(13.5, 4, 6.5, 6.5, 1.5);
         c.roundRect(4, 13.5, 6.5, 6.5, 1.5);
         c.roundRect(13.5, 13.5, 6.5, 6.5, 1.5);
       }},
      {QStringLiteral("plus"),
       [](Canvas& c) {
         c.line(12, 4, 12, 20);
         c.line(4, 12, 20, 12);
       }},
      {QStringLiteral("queue"),
       [](Canvas& c) {
         c.line(3, 6, 21, 6);
         c.line(3, 12, 21, 12);
         // Ends early so that the triangle, which starts at x 15.5, stays clear of it.
         c.line(3, 18, 12, 18);
         c.polygon({{15.5, 15}, {21, 18}, {15.5, 21}});
       }},
      {QStringLiteral("playlist"),
       [](Canvas& c) {
         listLines(c, 15, 3);
         noteShape(c, 15.5, 19, 0.75);
       }},
      {QStringLiteral("smart"),
       [](Canvas& c) {
         listLines(c, 15, 3);
         sparkle(c, 17.5, 17, 5);
       }},
      {QStringLiteral("addqueue"),
       [](Canvas& c) {
         c.line(3, 6, 15, 6);
         c.line(3, 11.5, 15, 11.5);
         c.line(3, 17, 10, 17);
         // The two strokes of the plus cross at (17.5, 17), level with the third line, which stops
         // 3 units before it.
         c.line(17.5, 12.5, 17.5, 21.5);
         c.line(13, 17, 22, 17);
       }},
      {QStringLiteral("addplaylist"),
       [](Canvas& c) {
         c.roundRect(3.5, 3.5, 17, 17, 3.5);
         c.line(12, 8, 12, 16);
         c.line(8, 12, 16, 12);
       }},
      {QStringLiteral("pencil"),
       [](Canvas& c) {
         c.polyline({{4, 20}, {5, 15}, {15.5, 4.5}, {19.5, 8.5}, {9, 19}}, true);
         // Both ends lie on the long edges of the outline (x + y = 20 and x + y = 28), so moving
         // the pencil means moving this line too.
         c.line(13, 7, 17, 11);
       }},
      {QStringLiteral("close"),
       [](Canvas& c) {
         c.line(6, 6, 18, 18);
         c.line(18, 6, 6, 18);
       }},
      {QStringLiteral("maximize"), [](Canvas& c) { c.roundRect(5, 5, 14, 14, 1.5); }},
      {QStringLiteral("minimize"), [](Canvas& c) { c.line(5, 12, 19, 12); }},
      {QStringLiteral("menu"),
       [](Canvas& c) {
         c.line(4, 6, 20, 6);
         c.line(4, 12, 20, 12);
         c.line(4, 18, 20, 18);
       }},
      {QStringLiteral("search"),
       [](Canvas& c) {
         c.circle(10, 10, 6.5);
         c.line(15, 15, 20.5, 20.5);
       }},
      {QStringLiteral("home"),
       [](Canvas& c) {
         c.polyline({{3, 11.5}, {12, 3.5}, {21, 11.5}});
         c.polyline({{6, 9.5}, {6, 20.5}, {18, 20.5}, {18, 9.5}});
         c.polyline({{10, 20.5}, {10, 15}, {14, 15}, {14, 20.5}});
       }},
      {QStringLiteral("back"),
       [](Canvas& c) {
         c.polyline({{15, 4.5}, {7.5, 12}, {15, 19.5}});
       }},
      {QStringLiteral("equalizer"),
       [](Canvas& c) {
         c.line(6, 4, 6, 20);
         c.line(12, 4, 12, 20);
         c.line(18, 4, 18, 20);
         c.fillRoundRect(3, 12.5, 6, 3.5, 1.2);
         c.fillRoundRect(9, 6.5, 6, 3.5, 1.2);
         c.fillRoundRect(15, 14.5, 6, 3.5, 1.2);
       }},
      {QStringLiteral("repeat"), [](Canvas& c) { repeatLoop(c); }},
      {QStringLiteral("repeat_one"),
       [](Canvas& c) {
         // The loop with a bold "1" standing inside it.
         repeatLoop(c);
         // The digit spans y 8.5 to 15.5, half a unit clear of the loop's 2-unit strokes centred
         // on 7 and 17.
         c.polygon(
             {{11, 8.5}, {14.5, 8.5}, {14.5, 15.5}, {11.5, 15.5}, {11.5, 12}, {9, 13}, {9, 10.5}});
       }},
      {QStringLiteral("shuffle"), [](Canvas& c) { shuffleLines(c); }},
      {QStringLiteral("seeded"),
       [](Canvas& c) {
         // Smart shuffle from a seed: the arrows and a spark.
         smallShuffle(c);
         QPainter& p = c.painter();
         // In this mode drawing erases what the image already holds. The disc of radius 6.5 clears
         // a space around the spark of radius 6, so the arrows must be drawn before it.
         p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
         c.disc(18, 17.5, 6.5);
         // Back to normal painting before the spark, which would otherwise erase as well.
         p.setCompositionMode(QPainter::CompositionMode_SourceOver);
         sparkle(c, 18, 17.5, 6);
       }},
      {QStringLiteral("autopilot"),
       [](Canvas& c) {
         // Smart shuffle on its own: the arrows and an "A".
         smallShuffle(c);
         QPainter& p = c.painter();
         p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
         c.disc(18, 17.5, 6.5);
         p.setCompositionMode(QPainter::CompositionMode_SourceOver);
         c.polyline({{14, 23}, {18, 12}, {22, 23}});
         // At y 19 the legs of the "A" are about 2.5 units either side of x 18, which is where the
         // bar ends.
         c.line(15.5, 19, 20.5, 19);
       }},
      {QStringLiteral("bars"),
       [](Canvas& c) {
         // All four bars end at y 20; when changing a height, change y by the same amount the
         // other way.
         c.fillRoundRect(4, 11, 3, 9, 1.2);
         c.fillRoundRect(8.5, 5, 3, 15, 1.2);
         c.fillRoundRect(13, 9, 3, 11, 1.2);
         c.fillRoundRect(17.5, 13, 3, 7, 1.2);
       }},
      {QStringLiteral("library"),
       [](Canvas& c) {
         c.roundRect(3.5, 4, 4.5, 16.5, 1);
         c.roundRect(9.5, 4, 4.5, 16.5, 1);
         c.push(QTransform().translate(17.5, 12).rotate(-16));
         c.roundRect(-2.25, -8, 4.5, 16.5, 1);
         c.pop();
       }},
      {QStringLiteral("playlists"),
       [](Canvas& c) {
         listLines(c, 16, 3);
         c.line(4, 21, 9, 21);
         noteShape(c, 16, 20, 0.8);
       }},
      {QStringLiteral("sync"),
       [](Canvas& c) {
         // Two arcs of 130 degrees, half a turn apart, leave gaps of 50 degrees in which the arrow
         // heads show.
         c.arrowArc(12, 12, 7.5, 30, 130);
         c.arrowArc(12, 12, 7.5, 210, 130);
       }},
      {QStringLiteral("identify"),
       [](Canvas& c) {
         c.disc(6, 12, 2.4);
         // Both arcs share the disc's centre and lie evenly above and below the horizontal.
         c.arc(6, 12, 7, -48, 96);
         c.arc(6, 12, 12.5, -42, 84);
       }},
      {QStringLiteral("monitor"),
       [](Canvas& c) {
         c.roundRect(2.5, 3.5, 19, 13, 1.8);
         c.line(12, 16.5, 12, 20);
         c.line(7.5, 20.5, 16.5, 20.5);
       }},
      {QStringLiteral("laptop"),
       [](Canvas& c) {
         c.roundRect(5, 5, 14, 10.5, 1.5);
         c.polyline({{2.5, 18}, {21.5, 18}, {20, 20.5}, {4, 20.5}}, true);
       }},
      {QStringLiteral("android"),
       [](Canvas& c) {
         // The robot: a domed head with antennae over a body; the eyes are
         // cut out of the head.
         QPainterPath head;
         head.moveTo(5, 11.5);
         // The box is centred on (12, 11.5), so the arc starts exactly at the point moved to. The
         // negative span takes it clockwise over the top to (19, 11.5), and closing the path makes
         // the flat chin.
         head.arcTo(QRectF(5, 5, 14, 13), 180, -180);
         head.closeSubpath();
         c.fill(head);
         c.line(8, 3, 9.5, 6);
         c.line(16, 3, 14.5, 6);
         c.fillRoundRect(5, 13, 14, 8, 2);
         QPainter& p = c.painter();
         p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
         // The eyes come last: whatever was filled after them could cover the holes again.
         c.disc(9.5, 9, 1.3);
         c.disc(14.5, 9, 1.3);
         p.setCompositionMode(QPainter::CompositionMode_SourceOver);
       }},
      {QStringLiteral("ios"),
       [](Canvas& c) {
         phone(c);
         c.disc(12, 18.2, 1.4);
         c.line(10.8, 5.5, 13.2, 5.5);
       }},
      {QStringLiteral("ring"), [](Canvas& c) { c.circle(12, 12, 7); }},
      {QStringLiteral("dot"), [](Canvas& c) { c.disc(12, 12, 8); }},
      {QStringLiteral("speaker0"), [](Canvas& c) { speaker(c, 0); }},
      {QStringLiteral("speaker1"), [](Canvas& c) { speaker(c, 1); }},
      {QStringLiteral("speaker2"), [](Canvas& c) { speaker(c, 2); }},
      {QStringLiteral("speaker3"), [](Canvas& c) { speaker(c, 3); }},
      {QStringLiteral("check"),
       [](Canvas& c) {
         c.polyline({{5, 12.5}, {10, 17.5}, {19.5, 7}});
       }},
      {QStringLiteral("exclamation"),
       [](Canvas& c) {
         c.line(12, 5, 12, 14);
         c.disc(12, 19, 1.6);
       }},
      {QStringLiteral("login"),
       [](Canvas& c) {
         c.polyline({{13, 4}, {19, 4}, {19, 20}, {13, 20}});
         c.line(4, 12, 14, 12);
         c.polyline({{10.5, 8}, {14.5, 12}, {10.5, 16}});
       }},
  };
  return table;
}

}  // namespace

bool drawGlyph(QPainter& painter, const QString& name, const QRectF& box, const QColor& color,
               double strokePixels) {
  // The lookup comes before the painter is touched, so an unknown name leaves it unchanged.
  const auto it = glyphs().find(name);
  if (it == glyphs().end()) return false;
  double side = qMin(box.width(), box.height());
  // Icons up to this size are drawn on the pixel grid (see Canvas).
  const bool snap = side <= 40;
  QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
  if (snap) {
    // A whole-pixel square at a whole-pixel place, centred as well as the
    // pixels allow (a non-square image puts it to the left or the top).
    side = std::floor(side);
    // The 0.001 keeps a tiny rounding error, such as 4.9999999 for 5, from moving the icon by a
    // whole pixel. A 21 x 16 box at 0 gives 10.5 - 8 = 2.5, hence x = 2.
    origin = QPointF(std::floor(box.center().x() - side / 2 + 0.001),
                     std::floor(box.center().y() - side / 2 + 0.001));
  }
  const double scale = side / 24.0;
  double stroke = strokePixels > 0 ? strokePixels : qMax(2.0 * scale, 1.1);
  // A stroke width fixed by the caller is rounded too. The default turns from 1 to 2 pixels at a
  // side of 18, where 2 * 18 / 24 = 1.5 rounds up.
  if (snap) stroke = qMax(1.0, std::round(stroke));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QTransform units;
  // Scaling acts on a point first, then the move. The transform goes to Canvas and not to the
  // painter, so snapping lands on real pixels only if the painter's own transform keeps whole
  // pixels whole.
  units.translate(origin.x(), origin.y());
  units.scale(scale, scale);
  Canvas canvas(painter, color, units, stroke, snap);
  it.value()(canvas);
  painter.restore();
  return true;
}

// QMap keeps its keys sorted, so the names come in ascending order, not in the order of the table.
QStringList glyphNames() { return glyphs().keys(); }
