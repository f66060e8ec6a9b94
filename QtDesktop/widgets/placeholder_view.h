// fillPlaceholderView: gives a view whose content is not built yet a dark
// background and its name centred in the theme's welcome font, so the
// main window never shows an empty or transparent area.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_PLACEHOLDER_VIEW_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_PLACEHOLDER_VIEW_H_

#include <QString>

class QFrame;

void fillPlaceholderView(QFrame* view, const QString& name);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_PLACEHOLDER_VIEW_H_
