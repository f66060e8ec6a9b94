// The drawing and measuring functions every image-drawn widget shares:
// three- and nine-slice stretching of theme images, the alternating row
// background, the artwork blur, and text measures.
//
// Threads: GUI thread (the painter and the paint device belong to the
// caller; nothing here keeps state).
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_PAINTING_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_PAINTING_H_

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

// The painter opacity of an image-drawn widget's face while the widget is
// disabled: it keeps its shape but fades into the background.
constexpr double kDisabledFaceOpacity = 0.45;

class QGraphicsBlurEffect;
class QObject;
class QPaintDevice;
class QPainter;

// Stretches `left`, `middle` and `right` over `rect`: the caps keep their
// widths, the middle takes what lies between (nothing when the caps do not
// fit). A null pixmap leaves its slice undrawn; with a null `right` the
// middle runs to the rectangle's right edge.
void drawHorizontalThreeSlice(QPainter* painter, const QRect& rect, const QPixmap& left,
                              const QPixmap& middle, const QPixmap& right);
// The same along the height, with the caps' heights.
void drawVerticalThreeSlice(QPainter* painter, const QRect& rect, const QPixmap& top,
                            const QPixmap& middle, const QPixmap& bottom);
// Three horizontal three-slice rows: the top one as high as `topLeft`, the
// bottom one as high as `bottomLeft` at the rectangle's bottom, the middle
// one taking the rest.
void drawNineSlice(QPainter* painter, const QRect& rect, const QPixmap& topLeft,
                   const QPixmap& topMiddle, const QPixmap& topRight, const QPixmap& bottomLeft,
                   const QPixmap& bottomMiddle, const QPixmap& bottomRight,
                   const QPixmap& middleLeft, const QPixmap& middleRight,
                   const QPixmap& middleFill);

// `source` scaled smoothly to fit `size`, keeping its aspect ratio. Drawn
// by a painter on this thread (halved while still twice as large, each
// halving averaging 2x2 pixels, then filtered the rest of the way), where
// QPixmap::scaled hands a large image to Qt's global thread pool. A null
// pixmap for a null source or an empty size.
QPixmap smoothScaled(const QPixmap& source, const QSize& size);

// Fills `rect` of `device` with 100-pixel bands of the theme colours
// "evenCell" and "oddCell" in turn, starting with an even band at the top;
// the last band may run past the rectangle's bottom.
void paintAlternatingRows(const QRect& rect, QPaintDevice* device);

// A new blur effect of radius 12 owned by `parent`.
QGraphicsBlurEffect* createBlurEffect(QObject* parent);

// (a - 1) / b + 1 with truncating division: the number of b-sized pieces
// that cover a, and 1 for a = 0.
int ceilDiv(int a, int b);

// Places a `size` rectangle at the right edge of `rect`, centred
// vertically, into `result`, and cuts `rect` off just left of it.
void placeAtRightEdge(const QSize& size, QRect& rect, QRect& result);

// `text` elided at the right to `width` pixels in `font`.
QString elideRight(int width, const QString& text, const QFont& font);
// Width of `text` (its advance rounded up to whole pixels, so that a box
// this wide never elides it) and height of a line in `font`, in pixels.
int textWidth(const QString& text, const QFont& font);
int fontHeight(const QFont& font);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_PAINTING_H_
