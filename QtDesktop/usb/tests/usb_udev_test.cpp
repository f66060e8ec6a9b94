// The USB monitor's udev path on made-up devices (umockdev): a USB disk
// that is added and then removed reaches the watcher through the real udev
// monitor. Runs under umockdev-wrapper; run
// without it, the case is skipped.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include "gui_test.h"
#include "synchronization/usb_devices_list.h"
#include "usb_monitor.h"

namespace {

TEST(UsbMonitorUdev, AnAddedAndARemovedDiskReachTheWatcher) {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  if (!umockdev_in_mock_environment()) {
    g_object_unref(testbed);
    GTEST_SKIP() << "not under umockdev-wrapper";
  }
  core2::usb_device_watcher watcher;
  std::vector<std::string> events;
  watcher.connect_device_added(
      [&](const core2::usb_device& d) { events.push_back("added " + d.friendlyName()); });
  watcher.connect_device_removed(
      [&](const core2::usb_device& d) { events.push_back("removed " + d.friendlyName()); });
  // The scan reads the testbed's tree where it lies (the preload's "/sys"
  // is not seen through Boost's path resolution); the events come through
  // the monitor's udev.
  UsbMonitor monitor(nullptr, umockdev_testbed_get_sys_dir(testbed), "/proc/self/mountinfo",
                     &watcher);
  ASSERT_TRUE(monitor.listensToUdev());
  ASSERT_TRUE(gui_test::waitUntil([&] { return monitor.scans() == 1; }, 20000));
  EXPECT_TRUE(events.empty());

  gchar* usb =
      umockdev_testbed_add_device(testbed, "usb", "1-1", nullptr, "idVendor", "0781", "idProduct",
                                  "5567", nullptr, "DEVTYPE", "usb_device", nullptr);
  gchar* scsi =
      umockdev_testbed_add_device(testbed, "scsi", "6:0:0:0", usb, "vendor", "SanDisk ", "model",
                                  "Cruzer Blade", "rev", "1.00", nullptr, nullptr);
  gchar* disk = umockdev_testbed_add_device(testbed, "block", "sdb", scsi, "dev", "8:16", nullptr,
                                            "DEVTYPE", "disk", nullptr);
  ASSERT_NE(disk, nullptr);
  // The kernel links a disk to its SCSI device.
  const std::string sys = umockdev_testbed_get_sys_dir(testbed);
  const std::string diskDir = sys + std::string(disk).substr(4);
  const std::string scsiDir = sys + std::string(scsi).substr(4);
  boost::system::error_code ec;
  boost::filesystem::create_symlink(scsiDir, diskDir + "/device", ec);
  ASSERT_FALSE(ec) << ec.message();

  umockdev_testbed_uevent(testbed, disk, "add");
  EXPECT_TRUE(gui_test::waitUntil([&] { return !events.empty(); }, 20000));
  EXPECT_EQ(events, std::vector<std::string>{"added SanDisk Cruzer Blade USB Device"});
  events.clear();

  umockdev_testbed_uevent(testbed, disk, "remove");
  umockdev_testbed_remove_device(testbed, disk);
  EXPECT_TRUE(gui_test::waitUntil([&] { return !events.empty(); }, 20000));
  EXPECT_EQ(events, std::vector<std::string>{"removed SanDisk Cruzer Blade USB Device"});

  g_free(disk);
  g_free(scsi);
  g_free(usb);
  g_object_unref(testbed);
}

}  // namespace
