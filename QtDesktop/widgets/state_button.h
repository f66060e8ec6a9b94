// An image button that cycles through states on each click (the bottom
// bar's equaliser, repeat, shuffle, play-queue and now-playing toggles).
// It is exactly as large as its background image and paints the current
// state's image centred over it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_STATE_BUTTON_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_STATE_BUTTON_H_

#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class StateButton : public QPushButton {
  Q_OBJECT

 public:
  StateButton(const QString& background, const QString& pressedBackground,
              QWidget* parent = nullptr);

  // Appends a state shown by the theme image `imageName`.
  void addState(const QString& imageName);
  int stateCount() const { return states_.size(); }
  int state() const { return state_; }
  // Selects `state`; a value outside 0 .. stateCount() - 1 is ignored.
  void setState(int state);
  // Moves to the next state, after the last one back to the first.
  void nextState();

 public Q_SLOTS:
  void onClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = 0;
  QPixmap background_;
  QPixmap pressedBackground_;
  QList<QString> states_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_STATE_BUTTON_H_
