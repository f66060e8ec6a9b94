// SyncLineEdit: the text field of the sync panel and the account forms. A
// LineEdit in the theme's "syncText" font and colour, without a frame of
// its own, 26 px high with 10 px of padding on each side. Real text is
// fully opaque while the window is active; the placeholder, and any text
// while the window is inactive, is drawn at the theme's line-edit alpha;
// a disabled field is dimmed further, frame and text.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SYNC_LINE_EDIT_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SYNC_LINE_EDIT_H_

#include <QString>

#include "line_edit.h"

class SyncLineEdit : public LineEdit {
  Q_OBJECT

 public:
  explicit SyncLineEdit(QWidget* parent = nullptr);

  QString placeholderStyleSheet() const override { return placeholderSheet_; }
  QString textStyleSheet() const override { return textSheet_; }

 private:
  QString placeholderSheet_;
  QString textSheet_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SYNC_LINE_EDIT_H_
