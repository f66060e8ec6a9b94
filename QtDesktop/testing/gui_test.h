// Helpers for the tests of widgets (the GUI test harness).
//
// Every GUI test program links gui_testing, whose main() makes the one
// QApplication and defaults to Qt's offscreen platform (CTest sets it too),
// so widgets can be shown, grabbed and sent real events without a display.
//
// - waitUntil: let the event loop run until a condition holds or a timeout
//   passes; tests never sleep for a fixed time.
// - sendMouseMove / sendMousePress / sendMouseRelease: mouse events with the
//   buttons held, at a position in the widget (Qt 5's QTest::mouseMove sends
//   moves without buttons, so a drag cannot be written with it).
// - saveGrab: write what a widget shows into the build tree for review.
// - typeText: type any text, accents, right-to-left scripts and emoji
//   included (QTest::keyClicks takes only Latin-1 keys).
// - ModalBoxAnswerer: catch the modal message boxes a journey opens, note
//   what they said and answer them.
// - clickRow / doubleClickRow: the mouse on a row of an item view.
// - dragAndDrop: a synthetic drag enter, move and drop of a payload.
// - ShortAnimations: shortens the widgets' animations while it lives.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_
#define HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <memory>

class QAbstractItemView;
class QMimeData;
class QTimer;
class QWidget;

namespace gui_test {

// Processes events until `condition` is true or `timeoutMs` have passed;
// returns the condition's last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Shows `widget` and waits until its window is exposed and active.
bool showAndActivate(QWidget* widget);

void sendMousePress(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void sendMouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
// A move to `pos` (widget coordinates; the global position is taken from
// the widget's place at the time of the call) with `buttons` held.
void sendMouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);

// Saves a grab of `widget` as <build>/gui_grabs/<name>.png, enlarged
// `scale` times without smoothing (for small widgets); returns the path,
// empty when the file could not be written.
QString saveGrab(QWidget* widget, const QString& name, int scale = 1);

// Types `text` into `widget` as the user would: a key press and release
// per character, and characters outside the Basic Multilingual Plane
// (emoji) committed as an input method does.
void typeText(QWidget* widget, const QString& text);

// While it lives, answers every modal QMessageBox that opens (also inside
// a nested event loop such as QMessageBox::exec) by clicking `answer`,
// after noting its text.
class ModalBoxAnswerer : public QObject {
  Q_OBJECT

 public:
  explicit ModalBoxAnswerer(int answer = 0x00000400 /* QMessageBox::Ok */);
  ~ModalBoxAnswerer() override;

  // The texts of the boxes answered so far, in order.
  const QStringList& texts() const { return texts_; }
  int count() const { return texts_.size(); }

 private:
  void check();

  int answer_;
  QStringList texts_;
  QTimer* timer_;
};

// Clicks (or double-clicks) the middle of `row` of `view` after scrolling
// it into sight; false when the row does not exist.
bool clickRow(QAbstractItemView* view, int row, int column = 0);
bool doubleClickRow(QAbstractItemView* view, int row, int column = 0);

// What a synthetic drag and drop met.
struct DropResult {
  bool enterAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction action = Qt::IgnoreAction;
};
// Drags `data` (owned by the caller) into `target` at `pos`: a drag enter,
// a drag move and, when the enter was accepted, a drop, offering and
// proposing `action`.
DropResult dragAndDrop(QWidget* target, QPoint pos, const QMimeData* data,
                       Qt::DropAction action = Qt::CopyAction);

// While it lives the widgets' animations last 1/`divisor` of their time.
class ShortAnimations {
 public:
  explicit ShortAnimations(int divisor = 50);
  ~ShortAnimations();
  ShortAnimations(const ShortAnimations&) = delete;
  ShortAnimations& operator=(const ShortAnimations&) = delete;

 private:
  int previous_;
};

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_GUI_TEST_H_
