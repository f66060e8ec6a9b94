// The vector glyphs of the image set (play, note, disc, person, cloud,
// devices, ...), each drawn in one colour inside a square box. Glyphs are
// designed on a 24-unit grid with 2-unit round strokes and scaled to the
// box.
#ifndef HARMOVANTA_QTDESKTOP_THEME_IMAGES_GLYPHS_H_
#define HARMOVANTA_QTDESKTOP_THEME_IMAGES_GLYPHS_H_

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;
class QPainterPath;

// Draws glyph `name` centred in `box` (the larger square that fits) in
// `color`. `strokePixels` > 0 fixes the stroke width in pixels instead of
// scaling it with the box. False for an unknown glyph.
bool drawGlyph(QPainter& painter, const QString& name, const QRectF& box, const QColor& color,
               double strokePixels = 0);

// The outline of the cloud glyph with one glyph unit (of the 24 x 24 grid)
// `unit` long; built at the size it is drawn, since joining the circles
// turns curves into straight pieces.
QPainterPath cloudPath(double unit = 1.0);

// The names drawGlyph knows.
QStringList glyphNames();

#endif  // HARMOVANTA_QTDESKTOP_THEME_IMAGES_GLYPHS_H_
