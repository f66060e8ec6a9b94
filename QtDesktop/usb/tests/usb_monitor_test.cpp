// The USB monitor: its first scan reaches the watcher, and a change of the
// mount table (a tmpfs mounted in a mount namespace of the test's own)
// reaches it through the mountinfo notifier and rescans.
#include "usb_monitor.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "gui_test.h"
#include "synchronization/usb_devices_list.h"

namespace {

TEST(UsbMonitor, TheFirstScanReachesTheWatcher) {
  FakeSysfs sysfs;
  core2::usb_device_watcher watcher;
  std::vector<std::string> added;
  watcher.connect_device_added(
      [&](const core2::usb_device& d) { added.push_back(d.mountPoint()); });
  UsbMonitor monitor(nullptr, sysfs.sysfs(), sysfs.mountinfo(), &watcher);
  EXPECT_FALSE(monitor.isVisible());
  ASSERT_TRUE(gui_test::waitUntil([&] { return monitor.scans() == 1; }, 20000));
  EXPECT_EQ(added, std::vector<std::string>{"/media/user/MY STICK"});
}

TEST(UsbMonitor, AMountChangeRescans) {
  // A mount namespace of this process alone, so that the mount below is
  // seen by nobody else.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  FakeSysfs sysfs;
  QTemporaryDir point;
  ASSERT_TRUE(point.isValid());
  core2::usb_device_watcher watcher;
  UsbMonitor monitor(nullptr, sysfs.sysfs(), "/proc/self/mountinfo", &watcher);
  ASSERT_TRUE(gui_test::waitUntil([&] { return monitor.scans() == 1; }, 20000));
  ASSERT_EQ(mount("tmpfs", point.path().toLocal8Bit().constData(), "tmpfs", 0, nullptr), 0);
  EXPECT_TRUE(gui_test::waitUntil([&] { return monitor.scans() >= 2; }, 20000));
  const int afterMount = monitor.scans();
  ASSERT_EQ(umount(point.path().toLocal8Bit().constData()), 0);
  EXPECT_TRUE(gui_test::waitUntil([&] { return monitor.scans() > afterMount; }, 20000));
}

}  // namespace
