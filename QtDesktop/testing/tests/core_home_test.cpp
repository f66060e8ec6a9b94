#include "core_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <thread>

#include "core/settings_keys.h"
#include "core/settings_store.h"

namespace {

TEST(CoreHomeTest, ImportsTheGeneratedMusicFolderWithTheRealCore) {
  gui_test::TemporaryHome home;
  ASSERT_TRUE(home.isValid());
  EXPECT_EQ(qEnvironmentVariable("HOME"), home.path());
  QString error;
  ASSERT_TRUE(home.writeMusic(gui_test::sampleSongs(), &error)) << error.toStdString();

  gui_test::StartedCore core(home);
  ASSERT_TRUE(core.isValid());
  // Everything the core writes lands under the temporary home.
  EXPECT_TRUE(core.dataFolder().startsWith(home.path()));
  ASSERT_TRUE(core.waitForImport());
  EXPECT_EQ(std::get<0>(core.importResult()), 4);
  EXPECT_EQ(core.songCount(), 4);
  EXPECT_TRUE(QFileInfo::exists(core.dataFolder() + QStringLiteral("/harmovanta.db")));
}

TEST(CoreHomeTest, TheHomeComesBackAfterwards) {
  const QString before = qEnvironmentVariable("HOME");
  {
    gui_test::TemporaryHome home;
    EXPECT_NE(qEnvironmentVariable("HOME"), before);
  }
  EXPECT_EQ(qEnvironmentVariable("HOME"), before);
}

TEST(CoreHomeTest, RecordsCallsFromOtherThreads) {
  gui_test::CallRecorder<int, QString> recorder;
  auto slot = recorder.slot();
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i) slot(i, QStringLiteral("call %1").arg(i));
  });
  EXPECT_TRUE(recorder.waitFor(3, 5000));
  worker.join();
  EXPECT_EQ(std::get<0>(recorder.last()), 3);
  // The worker has ended: no call can come, and a wait for more gives up
  // at its time-out (here at once).
  EXPECT_EQ(recorder.count(), 3);
  EXPECT_FALSE(recorder.waitFor(4, 0));
}

}  // namespace
