// A line edit framed by the theme's text-box images, with a placeholder of
// its own: while the field is empty it displays the placeholder text in
// the placeholder style with the cursor held at the start, so the first
// typed character lands in front of it and replaces it. A password field
// shows its placeholder readable and masks only real text.
//
// The displayed text of an empty field is the placeholder: read what the
// user typed with realText() after hasText() says there is some. Text set
// through QLineEdit::setText or the text property counts as real text as
// well; a maximum length (QLineEdit::setMaxLength) limits the real text,
// so it may be shorter than the placeholder.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_LINE_EDIT_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_LINE_EDIT_H_

#include <QLineEdit>

class LineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit LineEdit(QWidget* parent = nullptr);

  void setText(const QString& text);
  // Set the placeholder before the text: it clears any real text.
  void setPlaceholder(const QString& placeholder);
  void setPasswordMode(bool on);

  bool hasText() const { return !realText_.isEmpty(); }
  const QString& placeholder() const { return placeholder_; }
  const QString& realText() const { return realText_; }
  bool isPasswordMode() const { return passwordMode_; }

  // The style sheets of the two display states; derived fields may restyle.
  virtual QString placeholderStyleSheet() const;
  virtual QString textStyleSheet() const;

 protected Q_SLOTS:
  void onTextChanged(const QString& text);
  void onTextEdited(const QString& text);
  void onPositionChanged(int oldPosition, int newPosition);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kNoLimit = 32767;  // QLineEdit's own default

  void updateEchoMode();
  void applyMaxLength();
  void showDisplay(const QString& text, const QString& styleSheet);
  void showPlaceholder();
  void showText();

  QString placeholder_;
  QString realText_;
  bool passwordMode_ = false;
  bool updatingDisplay_ = false;
  int userMaxLength_ = kNoLimit;
  int appliedMaxLength_ = kNoLimit;
  QString placeholderStyleSheet_;
  QString textStyleSheet_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_LINE_EDIT_H_
