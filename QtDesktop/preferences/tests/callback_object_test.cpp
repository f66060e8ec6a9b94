// CallbackObject: the importer's callbacks, called on its thread, set the
// done flag at once and reach receivers on the GUI thread, queued.
#include "callback_object.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "gui_test.h"

namespace {

TEST(CallbackObject, WorkerCallsSetTheFlagAndReachTheGuiThreadQueued) {
  CallbackObject relay;
  int updates = 0;
  int finishes = 0;
  QThread* finishedOn = nullptr;
  QObject receiver;
  QObject::connect(&relay, &CallbackObject::updated, &receiver, [&updates] { ++updates; });
  QObject::connect(&relay, &CallbackObject::finished, &receiver, [&] {
    ++finishes;
    finishedOn = QThread::currentThread();
  });
  EXPECT_FALSE(relay.isDone());

  std::thread importer([&relay] {
    relay.progress(1);
    relay.progress(2);
    relay.done(2);
  });
  importer.join();
  EXPECT_TRUE(relay.isDone()) << "set before the signal, on the worker";
  EXPECT_EQ(updates + finishes, 0) << "never run on the worker";

  ASSERT_TRUE(gui_test::waitUntil([&finishes] { return finishes == 1; }, 5000));
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(finishedOn, QCoreApplication::instance()->thread());
}

}  // namespace
