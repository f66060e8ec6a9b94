// styleMessageBox: gives a message box the program's dark look (the
// theme's dark ground, light text, dark buttons), so that the welcome,
// update and notification boxes do not stand out in the system's light
// default style over the dark window.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_MESSAGE_BOX_STYLE_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_MESSAGE_BOX_STYLE_H_

class QMessageBox;

void styleMessageBox(QMessageBox* box);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_MESSAGE_BOX_STYLE_H_
