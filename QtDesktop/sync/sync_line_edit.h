// SyncLineEdit: the text field of the sync tab (and of the sync and account
// forms): no frame, a transparent background, the theme's "syncText" font
// and colour; the placeholder and an inactive field are dimmed.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_LINE_EDIT_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_LINE_EDIT_H_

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

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_LINE_EDIT_H_
