/*
 * Drives widgets from inside the test's own process. Mouse, key and drag events are built on the
 * stack and handed over with sendEvent(), so the handlers have run by the time a helper returns;
 * row clicks go through QTest. Whatever finishes later is left to waitUntil(), which runs the
 * event loop in the test's place. Modal boxes block their caller, so a timer answers them from
 * within their nested loop.
 */
#include "gui_test.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "animation_timing.h"

namespace gui_test {

// The condition is tested before the clock, so one that already holds returns without handling an
// event, and it gets a last test at the timeout.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() leaves deleteLater() requests posted at the caller's own loop level pending;
    // without this, a condition waiting for a widget to go could run into the timeout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool showAndActivate(QWidget* widget) {
  widget->show();
  QWidget* window = widget->window();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; });
}

namespace {

// `button` is the one that changed, `buttons` those held after the event. There is no hit testing,
// so `pos` may lie outside the widget.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos),
                    QPointF(widget->window()->mapFromGlobal(widget->mapToGlobal(pos))),
                    QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void sendMousePress(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

void sendMouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void sendMouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
  sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

QString saveGrab(QWidget* widget, const QString& name, int scale) {
  const QString dir = QStringLiteral(HV_GUI_GRAB_DIR);
  if (!QDir().mkpath(dir)) return QString();
  const QString path = dir + QStringLiteral("/") + name + QStringLiteral(".png");
  QPixmap grab = widget->grab();
  // A 32x24 grab at scale 3 becomes 96x72; a scale of 1 or less leaves it alone.
  if (scale > 1)
    grab = grab.scaled(grab.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return grab.save(path) ? path : QString();
}

void typeText(QWidget* widget, const QString& text) {
  // Splitting by code point keeps surrogate pairs whole: U+1F3B5 is two QChars but one element
  // here, and goes in as a single commit.
  const QVector<uint> codePoints = text.toUcs4();
  for (uint codePoint : codePoints) {
    const QString character = QString::fromUcs4(&codePoint, 1);
    if (codePoint > 0xffff) {
      QInputMethodEvent commit;
      commit.setCommitString(character);
      QApplication::sendEvent(widget, &commit);
      continue;
    }
    // Letters carry their key code, as a keyboard gives them; everything
    // else comes as text with an unknown key, as from a layout or a
    // compose sequence.
    const QChar c = character.at(0);
    int key = Qt::Key_unknown;
    // 'a' gives 0x41, which is Qt::Key_A; U+00E9 is not below 0x80 and keeps Key_unknown. Case is
    // carried by the text alone, as no Shift is set.
    if (c.unicode() < 0x80 && c.isLetterOrNumber()) key = c.toUpper().unicode();
    if (c == QLatin1Char(' ')) key = Qt::Key_Space;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &release);
  }
}

ModalBoxAnswerer::ModalBoxAnswerer(int answer) : answer_(answer), timer_(new QTimer(this)) {
  // A box's exec() runs its own event loop; the timer fires inside it.
  connect(timer_, &QTimer::timeout, this, &ModalBoxAnswerer::check);
  timer_->start(5);
}

ModalBoxAnswerer::~ModalBoxAnswerer() = default;

void ModalBoxAnswerer::check() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(answer_));
  // Falling back to the first button keeps a box without the wanted one from blocking the test.
  if (!button) {
    const QList<QAbstractButton*> buttons = box->buttons();
    if (buttons.isEmpty()) return;
    button = buttons.first();
  }
  // Read before the click, since closing may destroy the box.
  texts_.append(box->text());
  button->click();
}

namespace {

bool clickRowWith(QAbstractItemView* view, int row, int column, bool twice) {
  if (!view->model()) return false;
  const QModelIndex index = view->model()->index(row, column, view->rootIndex());
  if (!index.isValid()) return false;
  // The click lands at a viewport position, so the row has to be in sight before its rectangle is
  // taken.
  view->scrollTo(index);
  const QRect rect = view->visualRect(index);
  if (rect.isEmpty()) return false;
  QWidget* viewport = view->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  if (twice) QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  return true;
}

}  // namespace

bool clickRow(QAbstractItemView* view, int row, int column) {
  return clickRowWith(view, row, column, false);
}

bool doubleClickRow(QAbstractItemView* view, int row, int column) {
  return clickRowWith(view, row, column, true);
}

DropResult dragAndDrop(QWidget* target, QPoint pos, const QMimeData* data, Qt::DropAction action) {
  DropResult result;
  // The one action offered is the one proposed.
  const Qt::DropActions actions = action;
  QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(action);
  QApplication::sendEvent(target, &enter);
  result.enterAccepted = enter.isAccepted();
  // A refused enter ends the drag with the result's defaults, false and IgnoreAction.
  if (!result.enterAccepted) return result;
  QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
  move.setDropAction(action);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(action);
  QApplication::sendEvent(target, &drop);
  result.dropAccepted = drop.isAccepted();
  // Read after the handler, so a change of action by the target shows here. It is filled for a
  // refused drop too; check dropAccepted with it.
  result.action = drop.dropAction();
  return result;
}

// The divisor is shared, so nested objects must end in reverse order to restore it.
ShortAnimations::ShortAnimations(int divisor) : previous_(animationDivisor()) {
  setAnimationDivisor(divisor);
}

ShortAnimations::~ShortAnimations() { setAnimationDivisor(previous_); }

}  // namespace gui_test
