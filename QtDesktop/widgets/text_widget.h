// A label that shows its text elided at the right to its width, and shows
// more of it again when it grows. Its size hint is that of the full text.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_TEXT_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_TEXT_WIDGET_H_

#include <QLabel>

class TextWidget : public QLabel {
  Q_OBJECT

 public:
  explicit TextWidget(QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& fullText() const { return fullText_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showElided();

  QString fullText_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_TEXT_WIDGET_H_
