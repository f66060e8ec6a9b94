#include "gui_hand_over.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <thread>

#include "gui_test.h"

namespace {

constexpr int kPosts = 3000;

// A worker hands calls to the GUI thread while the GUI thread posts its own
// events behind a pending low-priority one (as a repaint request is), so
// that both threads move the GUI thread's list of posted events at once.
// Every call arrives, in order; under ThreadSanitizer the run reports
// nothing (without the hand-over, it reports Qt's moves of that list).
TEST(GuiHandOver, AWorkerAndTheGuiThreadPostIntoTheGuiQueueAtOnce) {
  QObject receiver;
  int delivered = 0;
  bool inOrder = true;
  int ownEvents = 0;
  std::atomic<bool> go{false};

  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kPosts; ++i) {
      auto call = [&delivered, &inOrder, i] {
        if (delivered != i) inOrder = false;
        ++delivered;
      };
      handOverToGui(
          [&] { QMetaObject::invokeMethod(&receiver, std::move(call), Qt::QueuedConnection); });
    }
  });
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User), Qt::LowEventPriority);
  go = true;
  for (int i = 0; i < kPosts; ++i) {
    QMetaObject::invokeMethod(
        &receiver, [&ownEvents] { ++ownEvents; }, Qt::QueuedConnection);
  }
  worker.join();

  ASSERT_TRUE(gui_test::waitUntil([&] { return delivered == kPosts && ownEvents == kPosts; }));
  EXPECT_TRUE(inOrder);
}

}  // namespace
