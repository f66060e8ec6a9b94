/*
 * Paints the theme's pictures in memory from manifest rows, using QPainter drawing code instead of
 * image files. paintAll sends each row down one of two routes. A row whose drawing starts with
 * `slice` waits until its family and variant are collected; any other row is painted at once by
 * paintPicture. For a family, paintSliceFamily works out a master size from its pieces, lets
 * paintSliceMaster draw the whole shape, and cuts the pieces out of it. Both routes share the
 * faces and roundedBox. The first helper to return false stops the run, and images finished by
 * then stay in the caller's map.
 */
#include "drawings.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <functional>

#include "glyphs.h"
#include "palette.h"

namespace {

// Room left between the caps of a sliced master drawing: the middle pieces
// are cut from its centre, where the shape is straight.
constexpr int kSliceGap = 32;

// The fill is required: a new QImage holds uninitialised memory, and the drawings leave parts of
// the picture untouched. The premultiplied format also matters to stripes, which writes raw
// pixels.
QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Render hints belong to the painter's state, so a save and restore around this call undoes them,
// as roundedBox does.
void antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// The ramp runs between the top and bottom of `r`, not of the shape later filled with it. A shape
// inset from `r` therefore shows only the inner part of the ramp.
QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(r.topLeft(), r.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

// A rounded rectangle filled with `fill` and outlined inside its edge with
// a 1-pixel `border` (no outline for an invalid colour).
void roundedBox(QPainter& p, const QRectF& r, double radius, const QBrush& fill,
                const QColor& border) {
  // Saving the state keeps the caller's pen, brush and hints intact, since callers go on drawing
  // with the same painter.
  p.save();
  antialias(p);
  p.setPen(Qt::NoPen);
  if (border.isValid()) {
    // The outline is the full shape filled with the border colour, with the fill laid over it one
    // pixel further in. A translucent fill therefore blends with the border colour across the
    // whole body, not just at the rim.
    p.setBrush(border);
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(fill);
    // The inner radius shrinks with the inset so the two curves stay parallel: 5 outside gives 4
    // inside. qMax stops a radius below 1 from going negative.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), qMax(0.0, radius - 1), qMax(0.0, radius - 1));
  } else {
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
  }
  p.restore();
}

// The size is in pixels, so captions do not grow with the screen's DPI, and without hinting the
// glyph shapes are not snapped to the pixel grid.
QFont captionFont(int pixelSize, bool bold = true) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The light face of navigation, form and sharing-sheet buttons, which
// carry dark captions.
void lightFace(QPainter& p, const QRectF& r, const QString& state, double radius) {
  // These are the colours for any state not named below, including an empty one. An unknown state
  // therefore gives the normal face, not an error.
  QColor top(238, 238, 240);
  QColor bottom(214, 214, 218);
  if (state == QLatin1String("down") || state == QLatin1String("pressed")) {
    top = QColor(190, 190, 195);
    bottom = QColor(174, 174, 180);
  } else if (state == QLatin1String("disabled")) {
    top = bottom = QColor(128, 128, 132);
  }
  roundedBox(p, r, radius, vertical(r, top, bottom), QColor(0, 0, 0, 110));
}

// The dark face of the equaliser's buttons and the account buttons.
void darkFace(QPainter& p, const QRectF& r, const QString& state, double radius) {
  // `pressed` is the one state told apart here; `disabled`, `down` or an empty state all give the
  // normal dark face. Callers with other words for a held button must translate them first, as the
  // nav_bar_button family does.
  const bool pressed = state == QLatin1String("pressed");
  const QColor top = pressed ? QColor(84, 84, 90) : QColor(66, 66, 71);
  const QColor bottom = pressed ? QColor(76, 76, 82) : QColor(52, 52, 56);
  roundedBox(p, r, radius, vertical(r, top, bottom), QColor(0, 0, 0, 150));
}

void accentFace(QPainter& p, const QRectF& r, const QString& state, double radius) {
  const bool pressed = state == QLatin1String("pressed");
  const QColor top = pressed ? QColor(48, 146, 222) : QColor(96, 190, 255);
  const QColor bottom = pressed ? QColor(40, 130, 204) : QColor(66, 168, 246);
  roundedBox(p, r, radius, vertical(r, top, bottom), QColor(0, 40, 80, 150));
}

// Picks a face by style name. An unknown style draws nothing and returns false, which lets the
// caller report it with the row's name; an unknown state is not reported.
bool face(QPainter& p, const QRectF& r, const QString& style, const QString& state, double radius) {
  if (style == QLatin1String("light")) {
    lightFace(p, r, state, radius);
  } else if (style == QLatin1String("dark")) {
    darkFace(p, r, state, radius);
  } else if (style == QLatin1String("accent")) {
    accentFace(p, r, state, radius);
  } else {
    return false;
  }
  return true;
}

// ---- Sliced frames: each family draws its whole shape into a master. ----

void paintSliceMaster(QPainter& p, const QString& family, const QString& variant, const QSize& size,
                      bool* known) {
  *known = true;
  // `r` is the whole master including the slice gap, so gradients and borders are laid out across
  // all pieces and meet when the cut pieces are put side by side.
  const QRectF r(0, 0, size.width(), size.height());
  // The three words mean the same here. Any other variant, including the empty one, gives the
  // raised look, and families that never read `down` or `variant` draw the same for all variants.
  const bool down = variant == QLatin1String("down") || variant == QLatin1String("pressed") ||
                    variant == QLatin1String("active");
  antialias(p);
  if (family == QLatin1String("window_top")) {
    // Title bar: rounded top corners, a faint top highlight, a dark seam
    // towards the content below.
    QPainterPath path;
    // The path reaches 10 pixels below the master, more than its corner radius of 5, so the lower
    // rounding falls outside and the bottom edge stays square against the content.
    path.addRoundedRect(r.adjusted(0, 0, 0, 10), 5, 5);
    p.setClipRect(r);
    p.fillPath(path, vertical(r, palette::kPanelTop, palette::kPanelBottom));
    p.setClipping(false);
    // The highlight is inset by the corner radius at both ends, so it runs only along the straight
    // part of the top edge.
    p.fillRect(QRectF(5, 0, r.width() - 10, 1), QColor(255, 255, 255, 30));
    p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor(0, 0, 0));
  } else if (family == QLatin1String("window_bottom")) {
    QPainterPath path;
    // The mirror of the title bar: the path starts 10 pixels above the master, which leaves the
    // top edge square and rounds only the bottom corners.
    path.addRoundedRect(r.adjusted(0, -10, 0, 0), 5, 5);
    p.setClipRect(r);
    p.fillPath(path, vertical(r, QColor(36, 36, 39), QColor(26, 26, 28)));
    p.setClipping(false);
    p.fillRect(QRectF(0, 0, r.width(), 1), QColor(0, 0, 0));
    p.fillRect(QRectF(0, 1, r.width(), 1), QColor(255, 255, 255, 14));
  } else if (family == QLatin1String("nav_bar_button")) {
    // The playlists bar's add and remove buttons carry the light row glyphs.
    darkFace(p, r.adjusted(0, 0.5, 0, -0.5), down ? QStringLiteral("pressed") : QString(), 4);
  } else if (family == QLatin1String("form_button")) {
    lightFace(p, r.adjusted(0, 0.5, 0, -0.5), down ? QStringLiteral("down") : QString(), 4);
  } else if (family == QLatin1String("textbox")) {
    roundedBox(p, r, 4, palette::kFieldFill, palette::kFieldBorder);
  } else if (family == QLatin1String("image_selector")) {
    // A 2 px accent ring around a faint face. The ring is cut out of the
    // face rather than painted under it, so the face stays translucent (a
    // face painted over a filled ring came out opaque accent).
    p.save();
    antialias(p);
    p.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(r, 5, 5);
    QPainterPath face;
    face.addRoundedRect(r.adjusted(2, 2, -2, -2), 3, 3);
    p.setBrush(palette::kAccent);
    p.drawPath(outer.subtracted(face));
    p.setBrush(withAlpha(palette::kAccent, 40));
    p.drawPath(face);
    p.restore();
  } else if (family == QLatin1String("searchfield")) {
    roundedBox(p, r.adjusted(0, 0.5, 0, -0.5), 10, palette::kFieldFill, palette::kFieldBorder);
  } else if (family == QLatin1String("np_button")) {
    roundedBox(p, r.adjusted(0, 1, 0, -1), 8, QColor(255, 255, 255, down ? 52 : 24),
               QColor(255, 255, 255, down ? 70 : 36));
  } else if (family == QLatin1String("sync_status_bar")) {
    roundedBox(p, r.adjusted(0, 3, 0, -3), 5, palette::kFieldFill, palette::kFieldBorder);
  } else if (family == QLatin1String("sync_status_fill")) {
    // The bar frame above is inset by 3 rows and has a 1-pixel border. This fill is inset by 4
    // rows and one column, so it lies just inside that border; change the two together.
    roundedBox(p, r.adjusted(1, 4, -1, -4), 3,
               vertical(r, palette::kAccent.lighter(115), palette::kAccent.darker(115)), QColor());
  } else if (family == QLatin1String("slider_base")) {
    // The groove takes rows 3 to 6 whatever the master's height, and a radius of 2 on 4 rows gives
    // round ends. slider_fill uses the same rectangle so that it covers the groove exactly, and
    // the played and ahead stripes use the same rows.
    roundedBox(p, QRectF(0, 3, r.width(), 4), 2, QColor(86, 86, 92), QColor());
  } else if (family == QLatin1String("slider_fill")) {
    roundedBox(p, QRectF(0, 3, r.width(), 4), 2, palette::kAccent, QColor());
  } else if (family == QLatin1String("labled_knob")) {
    if (down) {
      roundedBox(p, r.adjusted(0, 0.5, 0, -0.5), 8, palette::kAccent, QColor(0, 40, 80, 140));
    } else {
      roundedBox(p, r.adjusted(0, 0.5, 0, -0.5), 8, QColor(238, 238, 241), QColor(0, 0, 0, 110));
    }
  } else if (family == QLatin1String("striped_track")) {
    if (variant == QLatin1String("effect")) {
      // The gloss fades from alpha 46 at the top to 8 halfway and 0 at the bottom; the extra stop
      // makes most of the fall happen in the upper half. Its inset of 1 and radius of 6 follow the
      // inside of the track's 1-pixel border, whose radius is 7.
      QLinearGradient gloss = vertical(r, QColor(255, 255, 255, 46), QColor(255, 255, 255, 0));
      gloss.setColorAt(0.5, QColor(255, 255, 255, 8));
      roundedBox(p, r.adjusted(1, 1, -1, -1), 6, gloss, QColor());
    } else {
      roundedBox(p, r, 7, palette::kFieldFill, palette::kFieldBorder);
    }
  } else if (family == QLatin1String("eq_filler")) {
    QPainterPath path;
    // Only the bottom corners are rounded, since the path begins 10 pixels above the master. The
    // clip can stay set because the painter ends right after this call.
    path.addRoundedRect(r.adjusted(0, -10, 0, 0), 3, 3);
    p.setClipRect(r);
    p.fillPath(path, palette::kAccent);
  } else {
    *known = false;
  }
}

// `row` points into the vector given to paintAll, which must stay unchanged until the pieces have
// been cut.
struct SlicePiece {
  const ManifestRow* row;
  QString part;
};

// Cuts the pieces of one family from its master drawing.
bool paintSliceFamily(const QString& family, const QString& variant,
                      const QVector<SlicePiece>& pieces, QMap<QString, QImage>* images,
                      QString* error) {
  // Sizes are keyed by part name. If a family lists a part twice, the later size decides the
  // layout, yet both rows are still cut.
  QMap<QString, QSize> sizes;
  for (const SlicePiece& piece : pieces) {
    sizes.insert(piece.part, QSize(piece.row->width, piece.row->height));
  }
  // A part that is not in the family yields QSize's default of -1, not 0, so the parts measured
  // for a layout below are expected to be present.
  auto width = [&](const char* part) { return sizes.value(QLatin1String(part)).width(); };
  auto height = [&](const char* part) { return sizes.value(QLatin1String(part)).height(); };
  // The layout is told from marker parts: `tl` means a grid of nine, `vmid` a vertical strip of
  // three, and anything else a horizontal strip of three. The order counts, as `tl` wins over
  // `vmid`.
  const bool nine = sizes.contains(QStringLiteral("tl"));
  const bool vertical = sizes.contains(QStringLiteral("vmid"));
  // Widths of the left, middle and right columns and heights of the top,
  // middle and bottom rows of the master.
  int columns[3] = {0, 0, 0};
  int rows[3] = {0, 0, 0};
  if (nine) {
    // Column widths are read from the top row and row heights from the left column only. The other
    // pieces of the grid are expected to agree; they are checked later just for lying inside the
    // master.
    columns[0] = width("tl"), columns[1] = width("tm"), columns[2] = width("tr");
    rows[0] = height("tl"), rows[1] = height("ml"), rows[2] = height("bl");
  } else if (vertical) {
    // A strip uses one line of the grid and leaves the unused outer columns or rows at 0, so the
    // same position arithmetic serves all three layouts.
    rows[0] = height("top"), rows[1] = height("vmid"), rows[2] = height("bottom");
    columns[1] = width("vmid");
  } else {
    columns[0] = width("left"), columns[1] = width("mid"), columns[2] = width("right");
    rows[1] = height("mid");
  }
  // The gap is added only along the directions that stretch. A horizontal strip with pieces 5, 1
  // and 5 wide gets a master 5 + 1 + 5 + 32 = 43 wide. Its columns start at 0, 21 and 38, which
  // leaves 16 unused pixels on each side of the middle piece, well away from the rounded ends.
  const int masterWidth = columns[0] + columns[1] + columns[2] + (vertical ? 0 : kSliceGap);
  const int masterHeight = rows[0] + rows[1] + rows[2] + (nine || vertical ? kSliceGap : 0);
  QImage master = blank(masterWidth, masterHeight);
  {
    // The painter has a block of its own so that it has finished with the master before pieces are
    // copied from it.
    QPainter painter(&master);
    bool known = false;
    paintSliceMaster(painter, family, variant, master.size(), &known);
    if (!known) {
      *error = QStringLiteral("unknown slice family ") + family;
      return false;
    }
  }
  // Left edge of each column and top edge of each row in the master; the
  // middle ones lie in the centre of the gap.
  const int x[3] = {0, columns[0] + (vertical ? 0 : kSliceGap / 2), masterWidth - columns[2]};
  const int y[3] = {0, rows[0] + (nine || vertical ? kSliceGap / 2 : 0), masterHeight - rows[2]};
  // Maps a part name to its column and row, in that order. The names of all three layouts share
  // one grid, so `mid`, `vmid` and `mf` all name the centre cell.
  static const QMap<QString, QPoint> kCells = {
      {QStringLiteral("left"), {0, 1}},  {QStringLiteral("mid"), {1, 1}},
      {QStringLiteral("right"), {2, 1}}, {QStringLiteral("top"), {1, 0}},
      {QStringLiteral("vmid"), {1, 1}},  {QStringLiteral("bottom"), {1, 2}},
      {QStringLiteral("tl"), {0, 0}},    {QStringLiteral("tm"), {1, 0}},
      {QStringLiteral("tr"), {2, 0}},    {QStringLiteral("ml"), {0, 1}},
      {QStringLiteral("mf"), {1, 1}},    {QStringLiteral("mr"), {2, 1}},
      {QStringLiteral("bl"), {0, 2}},    {QStringLiteral("bm"), {1, 2}},
      {QStringLiteral("br"), {2, 2}},
  };
  for (const SlicePiece& piece : pieces) {
    if (!kCells.contains(piece.part)) {
      *error = QStringLiteral("%1: unknown slice part %2").arg(piece.row->name, piece.part);
      return false;
    }
    const QPoint cell = kCells.value(piece.part);
    const QRect source(x[cell.x()], y[cell.y()], piece.row->width, piece.row->height);
    // QImage::copy does not fail outside the image but fills the excess with transparent pixels,
    // so an oversized piece would come out partly empty without this test.
    if (!master.rect().contains(source)) {
      *error = QStringLiteral("%1: does not fit its family").arg(piece.row->name);
      return false;
    }
    // The copy has its own pixels and outlives the master. A name already in the map is replaced.
    images->insert(piece.row->name, master.copy(source));
  }
  return true;
}

// ---- Single pictures ----

using Args = QStringList;

// Diagonal stripes that tile horizontally with period `period`: each pixel
// is the share of 4 x 4 samples that fall in the first colour's band.
void stripes(QImage& image, int period, int top, int bottom, const QColor& a, const QColor& b) {
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      int inA = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // `t` depends only on x + y, so equal values form diagonals, and fmod repeats them every
          // `period` pixels. With period 8, pixel (0, 3) has samples from 3.25 to 4.75; six of the
          // 16 lie below 4, so the first colour gets a share of 0.375.
          const double t = std::fmod(x + (sx + 0.5) / 4 + y + (sy + 0.5) / 4, period);
          if (t < period / 2.0) ++inA;
        }
      }
      const double f = inA / 16.0;
      // The channels, alpha included, are mixed unpremultiplied and converted only when stored,
      // because setPixel writes the raw value into a premultiplied image. It replaces the pixel
      // instead of blending, and rows outside `top` to `bottom` stay untouched.
      auto mix = [f](int u, int v) { return qRound(u * f + v * (1 - f)); };
      const QColor c(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                     mix(a.alpha(), b.alpha()));
      image.setPixel(x, y, qPremultiply(c.rgba()));
    }
  }
}

void centredText(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
                 const QColor& color) {
  p.setFont(font);
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, text);
}

// Paints one picture. The first word of the row's drawing selects a branch and the rest are its
// arguments. value() yields an empty string for a missing word, so a left-out argument ends in the
// branch's default look or in its error, never in an out-of-range access. Each branch returns by
// itself, so the transforms and pens it sets need no undoing.
bool paintPicture(const ManifestRow& row, QImage& image, QString* error) {
  const QString kind = row.drawing.value(0);
  const Args args = row.drawing.mid(1);
  const QRectF r(0, 0, row.width, row.height);
  QPainter p(&image);
  antialias(p);
  auto bad = [&](const QString& why) {
    *error = QStringLiteral("%1: %2").arg(row.name, why);
    return false;
  };
  auto glyph = [&](const QString& name, const QRectF& box, const QColor& color, double stroke = 0) {
    return drawGlyph(p, name, box, color, stroke);
  };
  // The square is measured on the shorter side, so it fits in wide and tall pictures alike. In a
  // 40 x 20 picture a fraction of 0.5 gives a 10-pixel square at (15, 5).
  auto centredBox = [&](double fraction) {
    const double side = qMin(r.width(), r.height()) * fraction;
    return QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
  };

  if (kind == QLatin1String("icon")) {
    const QColor color = palette::tone(args.value(1));
    if (!color.isValid()) return bad(QStringLiteral("unknown tone ") + args.value(1));
    // The optional third argument is the glyph's size in percent of the shorter side. Without it a
    // 20 x 20 icon gets a 16-pixel box at (2, 2); text that is not a number counts as 0.
    const double percent = args.size() > 2 ? args.value(2).toDouble() : 80;
    if (!glyph(args.value(0), centredBox(percent / 100), color)) {
      return bad(QStringLiteral("unknown glyph ") + args.value(0));
    }
    return true;
  }
  if (kind == QLatin1String("volume")) {
    // A speaker and a meter of three bars, the first `level` of them lit,
    // drawn on whole pixels so each step shows at 15 x 12.
    const int level = args.value(0).toInt();
    const QColor color = palette::tone(args.value(1));
    if (!color.isValid()) return bad(QStringLiteral("unknown tone ") + args.value(1));
    const QColor unlit = palette::tone(QStringLiteral("dim"));
    const int h = row.height;
    // Centres a band of 12 rows using integer division, which keeps the bars on whole rows: a
    // height of 15 gives 1.
    const int top = (h - 12) / 2;
    // Smoothing is switched off for the upright rectangles, on for the cone's slanted edges, and
    // off again for the bars. The order of these calls matters, as the hint stays in force until
    // changed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRect(0, top + 4, 2, 4));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath cone;
    cone.moveTo(2, top + 4);
    cone.lineTo(5, top + 1);
    cone.lineTo(5, top + 11);
    cone.lineTo(2, top + 8);
    cone.closeSubpath();
    p.fillPath(cone, color);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int heights[] = {5, 8, 11};
    for (int i = 0; i < 3; ++i) {
      // The bars start at columns 7, 10 and 13, each 2 wide with 1 between, and all end on the
      // same row. Level 2 lights the first two; levels above 3 light all three, and text that is
      // not a number counts as 0 and so as muted.
      p.fillRect(QRect(7 + 3 * i, top + 11 - heights[i], 2, heights[i]), i < level ? color : unlit);
    }
    if (level == 0) {
      // Muted: a cross over the unlit meter.
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8.5, top + 3.5), QPointF(13.5, top + 8.5));
      p.drawLine(QPointF(13.5, top + 3.5), QPointF(8.5, top + 8.5));
    }
    return true;
  }
  if (kind == QLatin1String("titlebutton")) {
    const QString state = args.value(1);
    const bool close = args.value(0) == QLatin1String("close");
    if (state == QLatin1String("hover") || state == QLatin1String("pressed")) {
      const bool pressed = state == QLatin1String("pressed");
      const QColor back = close ? (pressed ? QColor(176, 40, 44) : QColor(222, 58, 62))
                                : QColor(255, 255, 255, pressed ? 56 : 28);
      roundedBox(p, r.adjusted(1, 1, -1, -1), 4, back, QColor());
    }
    // Only `inactive` and `normal` have greys of their own; `hover`, `pressed` and any other state
    // get white.
    const QColor color = state == QLatin1String("inactive") ? QColor(104, 104, 110)
                         : state == QLatin1String("normal") ? QColor(206, 206, 210)
                                                            : QColor(255, 255, 255);
    // The sign keeps a 10-pixel box whatever the button's size; in a 28 x 20 button it sits at (9,
    // 5).
    const double side = 10;
    const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    // `bad` runs only when the glyph could not be drawn, and as it always returns false it also
    // supplies the branch's result. Other branches use the same form.
    return glyph(args.value(0), box, color, 1.25) ||
           bad(QStringLiteral("unknown glyph ") + args.value(0));
  }
  if (kind == QLatin1String("logo")) {
    // The word mark, fitted to the image: "Harmo" light, "vanta" accent.
    QFont font = captionFont(12);
    const QString first = QStringLiteral("Harmo");
    const QString second = QStringLiteral("vanta");
    QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(first + second);
    // The text is only ever narrowed, never widened. Text 80 wide in a 61-pixel picture is scaled
    // by 60 / 80 = 0.75. The pixel held back is split into half a pixel on each side by the
    // translation, which comes before the scale so that it is not squeezed too.
    const double squeeze = qMin(1.0, (r.width() - 1) / textWidth);
    p.translate(0.5, 0);
    p.scale(squeeze, 1);
    // Centres the capitals rather than the full line height: with a height of 20 and capitals of 9
    // the baseline is 14.5, leaving 5.5 above and below.
    const double baseline = (r.height() + metrics.capHeight()) / 2;
    p.setFont(font);
    p.setPen(palette::kLight);
    p.drawText(QPointF(0, baseline), first);
    p.setPen(palette::kAccent);
    // The start of the second half is given in unscaled units, because the painter's scale already
    // applies to positions as well as glyphs.
    p.drawText(QPointF(metrics.horizontalAdvance(first), baseline), second);
    return true;
  }
  if (kind == QLatin1String("grip")) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Skipping these cells leaves six of the nine dots, the triangle that fills the lower
        // right corner.
        if (i + j < 2) continue;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 156));
        p.drawEllipse(QPointF(2 + i * 3.5, 2 + j * 3.5), 1.1, 1.1);
      }
    }
    return true;
  }
  if (kind == QLatin1String("indicator")) {
    QPainterPath path;
    path.moveTo(0, r.height());
    path.lineTo(r.width() / 2, 0.5);
    path.lineTo(r.width(), r.height());
    path.closeSubpath();
    p.fillPath(path, palette::kAccent);
    return true;
  }
  if (kind == QLatin1String("toggle")) {
    const bool pressed = args.value(0) == QLatin1String("pressed");
    roundedBox(p, r.adjusted(1, 3, -1, -3), 5, QColor(255, 255, 255, pressed ? 44 : 10),
               QColor(255, 255, 255, pressed ? 60 : 18));
    return true;
  }
  if (kind == QLatin1String("transport")) {
    const QString name = args.value(0);
    const bool pressed = args.value(1) == QLatin1String("pressed");
    if (name == QLatin1String("play") || name == QLatin1String("pause")) {
      // Play and pause always have a solid disc with a dark sign on it. The other transport
      // buttons are bare signs that gain a faint disc only while pressed.
      const QRectF circle = centredBox(0.94);
      p.setPen(Qt::NoPen);
      p.setBrush(pressed ? palette::kAccent : palette::kLight);
      p.drawEllipse(circle);
      return glyph(name, centredBox(0.5), palette::kDark);
    }
    if (pressed) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 30));
      p.drawEllipse(centredBox(0.9));
    }
    return glyph(name, centredBox(0.56), pressed ? palette::kAccent : palette::kLight) ||
           bad(QStringLiteral("unknown glyph ") + name);
  }
  if (kind == QLatin1String("facebutton")) {
    const QString state = args.value(1);
    lightFace(p, r.adjusted(0, 0.5, 0, -0.5), state, 4);
    const QColor color = state == QLatin1String("disabled") ? QColor(92, 92, 98) : palette::kDark;
    return glyph(args.value(0), centredBox(0.7), color) ||
           bad(QStringLiteral("unknown glyph ") + args.value(0));
  }
  if (kind == QLatin1String("facebg")) {
    // The radius is a quarter of the height, capped at 5, so low faces do not turn into pills: 12
    // rows give 3 and 24 rows give 5.
    return face(p, r.adjusted(0, 0.5, 0, -0.5), args.value(0), args.value(1),
                qMin(5.0, r.height() / 4)) ||
           bad(QStringLiteral("unknown face ") + args.value(0));
  }
  if (kind == QLatin1String("textbutton")) {
    const QString style = args.value(0);
    if (!face(p, r.adjusted(0, 0.5, 0, -0.5), style, args.value(1), 5)) {
      return bad(QStringLiteral("unknown face ") + style);
    }
    // The caption arrives split into words, and all words after the style and state belong to it.
    // `textbutton dark normal Sign in` therefore reads "Sign in".
    const QString text = QStringList(args.mid(2)).join(QLatin1Char(' '));
    centredText(p, r, text, captionFont(12),
                style == QLatin1String("accent") ? QColor(8, 24, 40) : palette::kLight);
    return true;
  }
  if (kind == QLatin1String("navbar_background")) {
    p.fillRect(r, vertical(r, QColor(48, 48, 52), QColor(36, 36, 39)));
    // The highlight and the seam must follow the gradient, which covers the whole picture and
    // would hide them.
    p.fillRect(QRectF(0, 0, r.width(), 1), QColor(255, 255, 255, 20));
    p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor(0, 0, 0));
    return true;
  }
  if (kind == QLatin1String("divider")) {
    p.fillRect(r, vertical(r, QColor(54, 54, 58), QColor(40, 40, 44)));
    p.fillRect(QRectF(0, 0, r.width(), 1), QColor(255, 255, 255, 22));
    p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor(0, 0, 0, 220));
    return true;
  }
  if (kind == QLatin1String("clear")) {
    const QString state = args.value(0);
    const QColor back = state == QLatin1String("pressed")    ? palette::kAccent
                        : state == QLatin1String("disabled") ? QColor(82, 82, 88)
                                                             : QColor(170, 170, 176);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    return glyph(QStringLiteral("close"), centredBox(0.72), palette::kFieldFill, 1.4);
  }
  if (kind == QLatin1String("artwork")) {
    // No cover: a soft dark square with a quiet disc and note.
    QRadialGradient light(r.center() - QPointF(r.width() * 0.2, r.height() * 0.25),
                          r.width() * 0.9);
    light.setColorAt(0, QColor(66, 66, 72));
    light.setColorAt(1, QColor(34, 34, 38));
    p.fillRect(r, light);
    const double side = r.width();
    // The ring lines scale with the picture but never get thinner than a pixel: 270 wide gives 3,
    // and anything up to 90 wide gives 1.
    p.setPen(QPen(QColor(255, 255, 255, 16), qMax(1.0, side / 90)));
    p.setBrush(Qt::NoBrush);
    // Radii are shares of the width, stepping outwards: in a 200-pixel picture the first rings are
    // at 36, 47 and 58. Width is used in both directions, so the disc suits square artwork.
    for (double radius = 0.18; radius < 0.40; radius += 0.055) {
      p.drawEllipse(r.center(), side * radius, side * radius);
    }
    glyph(QStringLiteral("note"), centredBox(0.34), QColor(120, 120, 128));
    return true;
  }
  if (kind == QLatin1String("status")) {
    // Any word other than `ok` gives the failure badge; an unknown state is not reported here.
    const bool ok = args.value(0) == QLatin1String("ok");
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? palette::kSuccess : palette::kDanger);
    p.drawEllipse(centredBox(0.82));
    return glyph(ok ? QStringLiteral("check") : QStringLiteral("close"), centredBox(0.56),
                 QColor(255, 255, 255), 2.0);
  }
  if (kind == QLatin1String("account")) {
    // A large portrait with a badge telling the account's state.
    const QString state = args.value(0);
    // The measures in this branch are fixed pixels. The portrait reaches 85 from its centre,
    // radius 84 plus half the 2-pixel pen, and the centre lies 8 above the middle, so a picture
    // under 186 rows would cut it at the top.
    const QPointF centre(r.width() / 2, r.height() / 2 - 8);
    const double radius = 84;
    QRadialGradient back(centre - QPointF(20, 30), radius * 1.6);
    back.setColorAt(0, QColor(70, 70, 76));
    back.setColorAt(1, QColor(40, 40, 44));
    p.setPen(QPen(QColor(255, 255, 255, 40), 2));
    p.setBrush(back);
    p.drawEllipse(centre, radius, radius);
    glyph(QStringLiteral("person"), QRectF(centre.x() - 56, centre.y() - 60, 112, 112),
          QColor(200, 200, 206));
    struct Badge {
      const char* state;
      QColor color;
      const char* glyph;
    };
    // One row for each account state. A new state needs only an entry here, provided drawGlyph
    // knows its glyph.
    const Badge badges[] = {
        {"add", palette::kAccent, "plus"},     {"error", palette::kDanger, "exclamation"},
        {"ok", palette::kSuccess, "check"},    {"login", palette::kAccent, "login"},
        {"taken", palette::kWarning, "close"},
    };
    for (const Badge& badge : badges) {
      if (state != QLatin1String(badge.state)) continue;
      // An offset of 60 each way is about 85 from the centre, which puts the badge on the
      // portrait's lower right rim. The thick dark pen then separates the two.
      const QPointF at = centre + QPointF(60, 60);
      p.setPen(QPen(QColor(30, 30, 33), 5));
      p.setBrush(badge.color);
      p.drawEllipse(at, 28, 28);
      glyph(QString::fromLatin1(badge.glyph), QRectF(at.x() - 17, at.y() - 17, 34, 34),
            QColor(255, 255, 255), 4.5);
      return true;
    }
    // The portrait is already painted at this point, but paintAll drops the image when false comes
    // back.
    return bad(QStringLiteral("unknown account state ") + state);
  }
  if (kind == QLatin1String("checkbox")) {
    const QRectF box = r.adjusted(1.5, 1.5, -1.5, -1.5);
    // Only `tick` gives the filled box with its check mark; any other word draws the empty box.
    if (args.value(0) == QLatin1String("tick")) {
      roundedBox(p, box, 3, palette::kAccent, QColor());
      return glyph(QStringLiteral("check"), box.adjusted(1, 1, -1, -1), QColor(255, 255, 255), 1.8);
    }
    p.setPen(QPen(QColor(150, 150, 156), 1.2));
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(box, 3, 3);
    return true;
  }
  if (kind == QLatin1String("cloud_picture")) {
    // The cloud glyph's outline (glyph units 3.4 to 21.2 across, 5.2 to
    // 18.1 down) fitted into the picture and centred.
    const double unit = qMin((r.width() - 4) / 17.8, (r.height() - 4) / 12.9);
    // Moves the centre of the outline, (3.4 + 21.2) / 2 = 12.3 across and (5.2 + 18.1) / 2 = 11.65
    // down, onto the centre of the picture. The size goes into cloudPath instead of a painter
    // scale, so the pen stays 2 pixels wide; the 4 pixels held back when fitting leave room for
    // it.
    p.translate(r.width() / 2 - 12.3 * unit, r.height() / 2 - 11.65 * unit);
    p.setPen(QPen(QColor(150, 150, 158), 2));
    p.setBrush(vertical(QRectF(0, 5 * unit, r.width(), 13 * unit), QColor(86, 86, 94),
                        QColor(56, 56, 62)));
    p.drawPath(cloudPath(unit));
    return true;
  }
  if (kind == QLatin1String("computer_picture")) {
    // The screen ends 19 rows above the bottom edge. The stand takes the next 10 rows and ends
    // exactly where the foot begins, 9 rows above the edge, so these heights must change together.
    const QRectF screen(4, 3, r.width() - 8, r.height() - 22);
    roundedBox(p, screen, 5, QColor(150, 150, 158), QColor());
    roundedBox(p, screen.adjusted(5, 5, -5, -5), 2,
               vertical(screen, QColor(62, 62, 70), QColor(36, 36, 40)), QColor());
    p.fillRect(QRectF(r.width() / 2 - 6, screen.bottom(), 12, 10), QColor(120, 120, 128));
    roundedBox(p, QRectF(r.width() / 2 - 24, r.height() - 9, 48, 6), 3, QColor(150, 150, 158),
               QColor());
    return true;
  }
  if (kind == QLatin1String("legend")) {
    const QString which = args.value(0);
    const QRectF box = centredBox(0.6);
    if (which == QLatin1String("free")) {
      roundedBox(p, box, 3, palette::kFieldFill, QColor(130, 130, 136));
    } else if (which == QLatin1String("taken")) {
      roundedBox(p, box, 3, palette::kAccent, QColor());
    } else if (which == QLatin1String("total")) {
      roundedBox(p, box, 3, QColor(176, 176, 182), QColor());
    } else {
      return bad(QStringLiteral("unknown legend ") + which);
    }
    return true;
  }
  if (kind == QLatin1String("bar")) {
    const QColor color = palette::tone(args.value(0));
    if (!color.isValid()) return bad(QStringLiteral("unknown tone ") + args.value(0));
    roundedBox(p, QRectF(1, 1, r.width() - 2, r.height() - 2), 1.5, color, QColor());
    return true;
  }
  if (kind == QLatin1String("knob")) {
    const bool pressed = args.value(0) == QLatin1String("pressed");
    roundedBox(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5,
               pressed ? QColor(150, 212, 255) : QColor(240, 240, 243), QColor(0, 0, 0, 120));
    return true;
  }
  if (kind == QLatin1String("scrubber")) {
    const bool pressed = args.value(0) == QLatin1String("pressed");
    roundedBox(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 3,
               pressed ? QColor(150, 212, 255) : QColor(240, 240, 243), QColor(0, 0, 0, 120));
    // With an odd height the line fills one whole row, such as row 6 of 13; an even height would
    // spread it over two.
    p.fillRect(QRectF(2, r.height() / 2 - 0.5, r.width() - 4, 1), QColor(0, 0, 0, 70));
    return true;
  }
  if (kind == QLatin1String("stripes")) {
    // stripes writes pixels straight into the image, so the painter must let go of it first.
    // Nothing after this line in the branch may draw with `p`.
    p.end();
    const QString which = args.value(0);
    if (which == QLatin1String("played")) {
      // The period is the picture's own width, so the pattern continues without a seam when copies
      // are laid side by side.
      stripes(image, row.width, 3, 7, palette::kAccent, palette::kAccent.lighter(135));
    } else if (which == QLatin1String("ahead")) {
      stripes(image, row.width, 3, 7, QColor(120, 120, 128), QColor(150, 150, 158));
    } else if (which == QLatin1String("track")) {
      // The second colour is white with alpha 0, so the edge pixels change only in alpha: half
      // coverage gives white at 13. A transparent black would grey those edges.
      stripes(image, row.width, 2, row.height - 2, QColor(255, 255, 255, 26),
              QColor(255, 255, 255, 0));
    } else {
      return bad(QStringLiteral("unknown stripes ") + which);
    }
    return true;
  }
  if (kind == QLatin1String("scroll_knob")) {
    // Round caps inside the top and bottom 7 rows, straight in between, so
    // the knob stretches as a 7/7 border image.
    roundedBox(p, QRectF(4, 1, 8, r.height() - 2), 4, QColor(196, 196, 202, 150), QColor());
    return true;
  }
  if (kind == QLatin1String("eq_panel")) {
    roundedBox(p, r, 8, vertical(r, QColor(44, 44, 48), QColor(30, 30, 33)), QColor(0, 0, 0));
    QPainterPath header;
    // The header's radius is one less than the panel's 8 because it lies inside the 1-pixel
    // border. Its path runs to the bottom of the panel, and the clip to 28 rows gives it a
    // straight lower edge.
    header.addRoundedRect(r.adjusted(1, 1, -1, 0), 7, 7);
    p.save();
    p.setClipRect(QRectF(0, 0, r.width(), 28));
    p.fillPath(header,
               vertical(QRectF(0, 0, r.width(), 28), QColor(58, 58, 63), QColor(48, 48, 52)));
    // Restoring removes the clip, without which the two separator lines on rows 28 and 29 would
    // not appear.
    p.restore();
    p.fillRect(QRectF(1, 28, r.width() - 2, 1), QColor(0, 0, 0, 200));
    p.fillRect(QRectF(1, 29, r.width() - 2, 1), QColor(255, 255, 255, 14));
    return true;
  }
  if (kind == QLatin1String("eq_ticks")) {
    constexpr int kTicks = 13;
    for (int i = 0; i < kTicks; ++i) {
      // The ticks spread evenly from 1.5 below the top to 1.5 above the bottom. A height of 123
      // puts them 10 apart, from 1.5 to 121.5. The first, the seventh and the last are the long
      // ones.
      const double y = 1.5 + i * (r.height() - 3) / (kTicks - 1);
      const bool major = i == 0 || i == kTicks / 2 || i == kTicks - 1;
      const double half = major ? 6 : 3;
      p.setPen(QPen(major ? QColor(130, 130, 138) : QColor(90, 90, 96), 1));
      p.drawLine(QPointF(r.width() / 2 - half, y), QPointF(r.width() / 2 + half, y));
    }
    return true;
  }
  if (kind == QLatin1String("eq_track")) {
    roundedBox(p, QRectF(1, 0, r.width() - 2, r.height()), 3.5, palette::kFieldFill,
               palette::kFieldBorder);
    return true;
  }
  if (kind == QLatin1String("updown")) {
    p.setPen(Qt::NoPen);
    p.setBrush(palette::kLight);
    const double mid = r.height() / 2;
    // The two triangles keep 3 pixels between their bases and reach 5 pixels from the middle, so
    // the picture needs at least 10 rows.
    p.drawPolygon(QPolygonF({{0, mid - 1.5}, {r.width() / 2, mid - 5}, {r.width(), mid - 1.5}}));
    p.drawPolygon(QPolygonF({{0, mid + 1.5}, {r.width() / 2, mid + 5}, {r.width(), mid + 1.5}}));
    return true;
  }
  if (kind == QLatin1String("sonquira_button")) {
    const QString state = args.value(0);
    const bool pressed = state == QLatin1String("pressed");
    const bool success = state == QLatin1String("success");
    const QRectF circle = centredBox(0.97);
    QRadialGradient back(circle.center() - QPointF(0, circle.height() * 0.2), circle.width() * 0.7);
    // Any state other than `pressed` and `success` gets the resting colours, without an error. The
    // gradient's centre sits above the disc's, so the light seems to come from the top.
    back.setColorAt(0, pressed   ? QColor(62, 62, 66)
                       : success ? QColor(64, 96, 76)
                                 : QColor(82, 82, 86));
    back.setColorAt(1, pressed ? QColor(30, 30, 32) : QColor(38, 38, 40));
    p.setPen(QPen(QColor(255, 255, 255, 36), 2));
    p.setBrush(back);
    p.drawEllipse(circle);
    if (success) return glyph(QStringLiteral("check"), centredBox(0.42), palette::kSuccess);
    return glyph(QStringLiteral("identify"), centredBox(0.46),
                 pressed ? palette::kAccent : palette::kLight);
  }
  if (kind == QLatin1String("sonquira_ring")) {
    const QString state = args.value(0);
    const QRectF ring = centredBox(0.97);
    if (state == QLatin1String("working")) {
      // Three arcs with fading tails that read as motion while the view
      // turns the ring.
      constexpr int kSteps = 12;
      for (int i = 0; i < 3; ++i) {
        for (int step = 0; step < kSteps; ++step) {
          // Qt measures arc angles anticlockwise from three o'clock. The heads sit at 90, 210 and
          // 330 degrees, and each tail runs 80 degrees clockwise, leaving 40 degrees clear before
          // the next head.
          const double head = 90 + i * 120;
          const double length = 80.0 / kSteps;
          QColor color = palette::kAccent;
          color.setAlphaF(1.0 - double(step) / kSteps);
          // Only the head has a round cap. Round caps on the translucent pieces would overlap
          // their neighbours and show as darker dots.
          p.setPen(QPen(color, 5, Qt::SolidLine, step == 0 ? Qt::RoundCap : Qt::FlatCap));
          // drawArc takes sixteenths of a degree, and a negative span runs clockwise. A piece of
          // 6.67 degrees is about 107 units; the extra 8, half a degree, makes it overlap the next
          // so that no hairline shows between them.
          p.drawArc(ring, qRound((head - step * length) * 16), -qRound(length * 16 + 8));
        }
      }
      return true;
    }
    // The invalid colour at the end of this chain marks an unknown state and is what the test
    // below reports.
    const QColor color = state == QLatin1String("error")     ? palette::kDanger
                         : state == QLatin1String("success") ? palette::kSuccess
                         : state == QLatin1String("default") ? QColor(255, 255, 255, 56)
                                                             : QColor();
    if (!color.isValid()) return bad(QStringLiteral("unknown ring ") + state);
    p.setPen(QPen(color, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    return true;
  }
  if (kind == QLatin1String("comment_field")) {
    roundedBox(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 6, QColor(255, 255, 255),
               QColor(176, 182, 190));
    p.fillRect(QRectF(6, 1.5, r.width() - 12, 1), QColor(0, 0, 0, 18));
    return true;
  }
  if (kind == QLatin1String("letter")) {
    const bool active = args.value(1) == QLatin1String("active");
    centredText(p, r.translated(0, 1), args.value(0), captionFont(20),
                active ? palette::kAccentDark : QColor(124, 128, 134));
    return true;
  }
  // Reached only when no branch above knew the word, so a new kind of drawing needs its own branch
  // that returns before this.
  return bad(QStringLiteral("unknown drawing ") + kind);
}

}  // namespace

// Paints all rows into `images`, keyed by row name. Pieces must be gathered first because a
// master's size depends on all parts of its family, so the slices are cut only after the pictures
// are painted.
bool paintAll(const QVector<ManifestRow>& rows, QMap<QString, QImage>* images, QString* error) {
  // Slice rows are collected by family and variant and cut together.
  QMap<QPair<QString, QString>, QVector<SlicePiece>> families;
  for (const ManifestRow& row : rows) {
    if (row.drawing.value(0) == QLatin1String("slice")) {
      if (row.drawing.size() < 3) {
        *error = row.name + QStringLiteral(": slice needs a family and a part");
        return false;
      }
      // The words after `slice` are family, part and an optional variant: `slice form_button mid
      // down` joins the group of form_button and down. Without a variant the key holds an empty
      // string, so those pieces form a group of their own.
      families[qMakePair(row.drawing.value(1), row.drawing.value(3))].append(
          SlicePiece{&row, row.drawing.value(2)});
      continue;
    }
    QImage image = blank(row.width, row.height);
    if (!paintPicture(row, image, error)) return false;
    images->insert(row.name, image);
  }
  for (auto it = families.cbegin(); it != families.cend(); ++it) {
    if (!paintSliceFamily(it.key().first, it.key().second, it.value(), images, error)) {
      return false;
    }
  }
  for (const ManifestRow& row : rows) {
    // Looks up the result by name, so two rows that share a name but differ in size are caught
    // here: the later image replaced the earlier one. A name without an image yields a null QImage
    // of size 0 x 0 and fails as well.
    if (images->value(row.name).size() != QSize(row.width, row.height)) {
      *error = row.name + QStringLiteral(": painted at the wrong size");
      return false;
    }
  }
  return true;
}
