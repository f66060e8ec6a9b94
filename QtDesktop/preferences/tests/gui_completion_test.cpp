// toGuiThread: a core completion called on a worker reaches its GUI object
// on the GUI thread, and is dropped once the object is gone.
#include "gui_completion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <string>
#include <thread>

#include "gui_test.h"

namespace {

TEST(GuiCompletion, ReachesTheGuiThreadOnlyWhileItsReceiverLives) {
  struct Outcome {
    int calls = 0;
    QThread* thread = nullptr;
    std::string text;
  };
  for (const bool deleteFirst : {false, true}) {
    Outcome outcome;
    auto receiver = std::make_unique<QObject>();
    const std::function<void(int, const std::string&)> done = toGuiThread<int, const std::string&>(
        receiver.get(), [&outcome](int code, const std::string& text) {
          ++outcome.calls;
          outcome.thread = QThread::currentThread();
          outcome.text = text + std::to_string(code);
        });
    std::thread worker([&done] {
      std::string temporary = "reply ";
      done(7, temporary);
      temporary = "overwritten";  // the completion kept its own copy
    });
    worker.join();
    EXPECT_EQ(outcome.calls, 0) << "never on the worker";
    if (deleteFirst) receiver.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (deleteFirst) {
      EXPECT_EQ(outcome.calls, 0) << "the receiver is gone";
    } else {
      EXPECT_EQ(outcome.calls, 1);
      EXPECT_EQ(outcome.thread, QCoreApplication::instance()->thread());
      EXPECT_EQ(outcome.text, "reply 7");
    }
  }
}

}  // namespace
