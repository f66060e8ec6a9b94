// The program's one theme: light text on dark grey, images under
// ":/DarkTheme/" (built from QtDesktop/theme_images). The table of its fonts
// and colours is fixed at construction.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_THEME_DARK_THEME_H_
#define HARMOVANTA_QTDESKTOP_THEME_DARK_THEME_H_

#include "theme.h"

class DarkTheme : public Theme {
  Q_OBJECT

 public:
  DarkTheme();

  QString name() const override;
  QString imageDirectory() const override;

 private:
  QString imageDirectory_;
};

#endif  // HARMOVANTA_QTDESKTOP_THEME_DARK_THEME_H_
