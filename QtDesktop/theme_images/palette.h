// The colours of the drawn image set: one flat dark look with a single
// accent, picked against the theme's row colours (even rows 43,43,46,
// selected rows 220,220,221).
#ifndef HARMOVANTA_QTDESKTOP_THEME_IMAGES_PALETTE_H_
#define HARMOVANTA_QTDESKTOP_THEME_IMAGES_PALETTE_H_

#include <QColor>
#include <QString>

namespace palette {

const QColor kLight(232, 232, 235);    // glyphs on dark rows and panels
const QColor kDark(36, 36, 40);        // glyphs on selected (light) rows
const QColor kDim(138, 138, 144);      // off, offline, disabled on dark
const QColor kDimDark(96, 96, 102);    // the same on selected rows
const QColor kAccent(74, 178, 255);    // active states
const QColor kAccentDark(0, 98, 172);  // active states on selected rows
const QColor kSuccess(88, 204, 128);
const QColor kSuccessDark(18, 124, 62);
const QColor kDanger(238, 88, 88);
const QColor kWarning(240, 168, 60);
const QColor kFieldFill(22, 22, 24);  // text boxes and tracks
const QColor kFieldBorder(78, 78, 83);
const QColor kPanelTop(46, 46, 49);
const QColor kPanelBottom(33, 33, 35);

// A tone named in the manifest ("light", "dark", "accent", ...); an
// invalid colour for an unknown name.
inline QColor tone(const QString& name) {
  if (name == QLatin1String("light")) return kLight;
  if (name == QLatin1String("dark")) return kDark;
  if (name == QLatin1String("dim")) return kDim;
  if (name == QLatin1String("dimdark")) return kDimDark;
  if (name == QLatin1String("accent")) return kAccent;
  if (name == QLatin1String("accentdark")) return kAccentDark;
  if (name == QLatin1String("success")) return kSuccess;
  if (name == QLatin1String("successdark")) return kSuccessDark;
  if (name == QLatin1String("danger")) return kDanger;
  if (name == QLatin1String("warning")) return kWarning;
  return QColor();
}

}  // namespace palette

#endif  // HARMOVANTA_QTDESKTOP_THEME_IMAGES_PALETTE_H_
