// The inline editor of a playlist name: a frame as high as the row, in
// the row's band colour, with the line edit flush right in it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_LINE_EDIT_H_
#define HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_LINE_EDIT_H_

#include <QFrame>
#include <QString>

class LineEdit;

class PlaylistLineEdit : public QFrame {
  Q_OBJECT

 public:
  explicit PlaylistLineEdit(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  void setRow(int row);
  int row() const { return row_; }
  LineEdit* lineEdit() const { return edit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutEditor();

  int row_ = 0;
  LineEdit* edit_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_PLAYLIST_LINE_EDIT_H_
