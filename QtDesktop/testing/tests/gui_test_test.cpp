/*
 * Checks the GUI helpers against real widgets shown in a window. Two small widgets record what
 * reaches them, one for mouse events and one for drops, while the other cases use stock Qt widgets
 * and their signals. Each case that sends input to a widget shows and activates it first. Modal
 * boxes are opened both from the event loop and by the test itself, because the helper has to
 * answer in either nesting.
 */
#include "gui_test.h"

#include "animation_timing.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>

namespace {

// Records the buttons every mouse event carried.
class Recorder : public QWidget {
 public:
  // In order of arrival, so that a test can compare the whole sequence.
  std::vector<std::pair<QEvent::Type, Qt::MouseButtons>> events;
  QPoint lastGlobal;

 protected:
  void mousePressEvent(QMouseEvent* e) override { record(e); }
  void mouseMoveEvent(QMouseEvent* e) override { record(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { record(e); }

 private:
  void record(QMouseEvent* e) {
    // buttons() is the set still held after the event, not the button that caused it; a release of
    // the only button therefore records an empty set.
    events.emplace_back(e->type(), e->buttons());
    lastGlobal = e->globalPos();
  }
};

TEST(GuiTestTest, WaitUntilRunsTheEventLoopAndGivesUpAtTheTimeout) {
  bool fired = false;
  // The timer can fire only if waitUntil() runs the event loop, since the test does not return to
  // it.
  QTimer::singleShot(20, [&] { fired = true; });
  EXPECT_TRUE(gui_test::waitUntil([&] { return fired; }, 2000));
  EXPECT_FALSE(gui_test::waitUntil([] { return false; }, 50));
}

TEST(GuiTestTest, MouseMovesCarryTheHeldButtons) {
  Recorder widget;
  widget.resize(100, 100);
  // QApplication drops moves without a held button for widgets that do not track the mouse;
  // without this the last move would not be recorded and only three events would arrive.
  widget.setMouseTracking(true);
  ASSERT_TRUE(gui_test::showAndActivate(&widget));
  gui_test::sendMousePress(&widget, QPoint(10, 10));
  gui_test::sendMouseMove(&widget, QPoint(30, 40));
  gui_test::sendMouseRelease(&widget, QPoint(30, 40));
  gui_test::sendMouseMove(&widget, QPoint(50, 50), Qt::NoButton);
  // Fatal on a mismatch, because the lines below index all four entries.
  ASSERT_EQ(widget.events.size(), 4u);
  EXPECT_EQ(widget.events[0],
            std::make_pair(QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)));
  EXPECT_EQ(widget.events[1], std::make_pair(QEvent::MouseMove, Qt::MouseButtons(Qt::LeftButton)));
  EXPECT_EQ(widget.events[2], std::make_pair(QEvent::MouseButtonRelease, Qt::MouseButtons()));
  EXPECT_EQ(widget.events[3], std::make_pair(QEvent::MouseMove, Qt::MouseButtons()));
  EXPECT_EQ(widget.lastGlobal, widget.mapToGlobal(QPoint(50, 50)));
}

TEST(GuiTestTest, SavesAGrabIntoTheBuildTree) {
  QWidget widget;
  widget.resize(32, 24);
  widget.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30);"));
  ASSERT_TRUE(gui_test::showAndActivate(&widget));
  const QString path = gui_test::saveGrab(&widget, QStringLiteral("gui_test_grab"));
  ASSERT_FALSE(path.isEmpty());
  // The image is read back from disk, so the check covers the written file. PNG is lossless, which
  // allows an exact colour comparison.
  const QImage image(path);
  EXPECT_EQ(image.size(), QSize(32, 24));
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(10, 200, 30));
}

}  // namespace

namespace {

TEST(GuiTestTest, TypesAnyText) {
  const QString texts[] = {
      QStringLiteral("caf\u00e9 cr\u00e8me"),
      QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"),          // Hebrew
      QString::fromUtf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"),  // Arabic
      QString::fromUtf8("\xf0\x9f\x8e\xb5 Song \xf0\x9f\x98\x80"),    // emoji
      QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e 42"),   // CJK and digits
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QLineEdit edit;
    int edits = 0;
    // textEdited comes from user edits and not from setText(), so the count shows that the text
    // was really typed.
    QObject::connect(&edit, &QLineEdit::textEdited, [&] { ++edits; });
    ASSERT_TRUE(gui_test::showAndActivate(&edit));
    gui_test::typeText(&edit, text);
    EXPECT_EQ(edit.text(), text);
    // The emoji text has 10 UTF-16 units but 8 code points (two emoji and the six characters of "
    // Song "), so 8 edits are expected.
    EXPECT_EQ(edits, text.toUcs4().size());  // one user edit per character
  }
}

TEST(GuiTestTest, AnswersModalBoxesAndNotesTheirText) {
  // Held by pointer so that it can be destroyed before the end of the case.
  auto answerer_ = std::make_unique<gui_test::ModalBoxAnswerer>();
  gui_test::ModalBoxAnswerer& answerer = *answerer_;
  // A box opened from the event loop, as a slot would.
  QTimer::singleShot(0, [] {
    QMessageBox::information(nullptr, QStringLiteral("Import"), QStringLiteral("Done."));
  });
  // The box's exec() runs nested inside this wait; the answerer's timer fires there and closes it,
  // which lets the wait go on.
  ASSERT_TRUE(gui_test::waitUntil([&] { return answerer.count() == 1; }));
  // A box opened by the test itself returns with the answer.
  EXPECT_EQ(QMessageBox::warning(nullptr, QStringLiteral("Sync"), QStringLiteral("Offline"),
                                 QMessageBox::Ok | QMessageBox::Cancel),
            QMessageBox::Ok);
  EXPECT_EQ(answerer.texts(), (QStringList{"Done.", "Offline"}));
  // Two live answerers would poll the same box, and this one could click Ok before the canceller
  // clicks Cancel.
  answerer_.reset();
  gui_test::ModalBoxAnswerer canceller(QMessageBox::Cancel);
  EXPECT_EQ(QMessageBox::question(nullptr, QStringLiteral("Delete"), QStringLiteral("Sure?"),
                                  QMessageBox::Ok | QMessageBox::Cancel),
            QMessageBox::Cancel);
}

TEST(GuiTestTest, ClicksAndDoubleClicksAGivenRow) {
  QStringList rows;
  for (int i = 0; i < 200; ++i) rows << QStringLiteral("Song %1").arg(i);
  QStringListModel model(rows);
  QListView view;
  view.setModel(&model);
  // String list items are editable, and by default a double-click would open an editor on the row.
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.resize(200, 150);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  std::vector<int> clicked, doubleClicked;
  QObject::connect(&view, &QListView::clicked,
                   [&](const QModelIndex& i) { clicked.push_back(i.row()); });
  QObject::connect(&view, &QListView::doubleClicked,
                   [&](const QModelIndex& i) { doubleClicked.push_back(i.row()); });
  ASSERT_TRUE(gui_test::clickRow(&view, 3));
  EXPECT_EQ(view.currentIndex().row(), 3);
  ASSERT_TRUE(gui_test::doubleClickRow(&view, 157));  // scrolled into sight first
  EXPECT_EQ(view.currentIndex().row(), 157);
  // Only the double-click list is compared whole. Double-clicking also sends a plain click to row
  // 157, so for `clicked` just the first entry is checked.
  EXPECT_EQ(doubleClicked, std::vector<int>{157});
  EXPECT_EQ(clicked.front(), 3);
  // Valid rows are 0 to 199, so 200 is the first one past the end.
  EXPECT_FALSE(gui_test::clickRow(&view, 200));
}

// Takes drops of one MIME type only.
class DropTarget : public QWidget {
 public:
  QByteArray received;

 protected:
  // Without the format the event stays unaccepted, and dragAndDrop() then sends neither move nor
  // drop.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(QStringLiteral("harmovantaPlaylist"))) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
  void dropEvent(QDropEvent* e) override {
    received = e->mimeData()->data(QStringLiteral("harmovantaPlaylist"));
    e->acceptProposedAction();
  }
};

TEST(GuiTestTest, DragsAndDropsAPayload) {
  DropTarget target;
  // Qt does not deliver a drag enter to a widget that has not enabled drops.
  target.setAcceptDrops(true);
  target.resize(100, 100);
  ASSERT_TRUE(gui_test::showAndActivate(&target));
  QMimeData playlist;
  playlist.setData(QStringLiteral("harmovantaPlaylist"), QByteArray("\x01\x02", 2));
  // MoveAction differs from the helper's default, so the check of the resulting action shows that
  // the argument was passed on.
  const gui_test::DropResult dropped =
      gui_test::dragAndDrop(&target, QPoint(50, 50), &playlist, Qt::MoveAction);
  EXPECT_TRUE(dropped.enterAccepted);
  EXPECT_TRUE(dropped.dropAccepted);
  EXPECT_EQ(dropped.action, Qt::MoveAction);
  EXPECT_EQ(target.received, QByteArray("\x01\x02", 2));

  QMimeData text;
  text.setText(QStringLiteral("not a playlist"));
  // Emptied so that the last check can tell a refused drag from the payload left by the first one.
  target.received.clear();
  const gui_test::DropResult refused = gui_test::dragAndDrop(&target, QPoint(50, 50), &text);
  EXPECT_FALSE(refused.enterAccepted);
  EXPECT_FALSE(refused.dropAccepted);
  EXPECT_TRUE(target.received.isEmpty());
}

TEST(GuiTestTest, ShortAnimationsLastWhileTheSwitchLives) {
  EXPECT_EQ(scaledAnimationDuration(500), 500);
  {
    // 500 / 50 gives the 10 expected inside the block; the same call before and after shows that
    // the old divisor is restored.
    gui_test::ShortAnimations quick(50);
    EXPECT_EQ(scaledAnimationDuration(500), 10);
  }
  EXPECT_EQ(scaledAnimationDuration(500), 500);
}

}  // namespace
