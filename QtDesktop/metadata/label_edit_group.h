// LabelEditGroup: a caption over a row of line edits ("Name", "Year" ...),
// the field widget of the metadata editor. Edits are addressed by index;
// a bad index is ignored (setters) or answers an empty text or no
// completer.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_METADATA_LABEL_EDIT_GROUP_H_
#define HARMOVANTA_QTDESKTOP_METADATA_LABEL_EDIT_GROUP_H_

#include <QFrame>
#include <QList>
#include <QString>

class LineEdit;
class QCompleter;
class QLabel;

class LabelEditGroup : public QFrame {
  Q_OBJECT

 public:
  LabelEditGroup(int count, const QString& caption, QWidget* parent = nullptr);

  // What the user sees in edit `i` (never the placeholder).
  QString text(int i = 0) const;
  void setText(const QString& text, int i = 0);
  void setCompleter(QCompleter* completer, int i = 0);
  QCompleter* completer(int i = 0) const;

  QLabel* caption() const { return caption_; }
  LineEdit* edit(int i = 0) const;

 private:
  QLabel* caption_;
  QList<LineEdit*> edits_;
};

#endif  // HARMOVANTA_QTDESKTOP_METADATA_LABEL_EDIT_GROUP_H_
