// The USB storage scan on a sysfs tree and a mountinfo file that the test
// makes: a USB stick sdb (partition sdb1 mounted at a path with a space), a
// SATA disk sda and an entry that leads nowhere; and the watcher's signals
// as the stick moves and goes.
#include "usb_scan.h"

#include "fake_sysfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UsbScan, OnlyTheStickWithItsNumbersNamesAndMountPath) {
  FakeSysfs sysfs;
  const auto devices = scanUsbStorage(sysfs.sysfs(), sysfs.mountinfo());
  ASSERT_EQ(devices->size(), 1u);
  const UsbDeviceWin& stick = *devices->begin()->second;
  EXPECT_EQ(stick.vendorNumber(), 0x0781);
  EXPECT_EQ(stick.productNumber(), 0x5567);
  EXPECT_EQ(stick.vendorName(), "SanDisk");
  EXPECT_EQ(stick.productName(), "Cruzer_Blade");
  EXPECT_EQ(stick.friendlyName(), "SanDisk Cruzer Blade USB Device");
  EXPECT_EQ(stick.mountPoint(), "/media/user/MY STICK");
  EXPECT_EQ(stick.id(), "USBSTOR\\DISK&VEN_SanDisk&PROD_Cruzer_Blade&REV_1.00\\4C530001");
}

TEST(UsbScan, ANonexistentTreeOrMountinfoGivesWhatCanBeRead) {
  EXPECT_EQ(scanUsbStorage("/nonexistent-sysfs", "/nonexistent")->size(), 0u);
  FakeSysfs sysfs;
  const auto devices = scanUsbStorage(sysfs.sysfs(), "/nonexistent");
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->begin()->second->mountPoint(), "");
}

TEST(UsbScan, TheWatcherSeesTheStickComeMoveAndGo) {
  FakeSysfs sysfs;
  core2::usb_device_watcher watcher;
  std::vector<std::string> events;
  watcher.connect_device_added(
      [&](const core2::usb_device& d) { events.push_back("added " + d.mountPoint()); });
  watcher.connect_device_changed(
      [&](const core2::usb_device& d) { events.push_back("changed " + d.mountPoint()); });
  watcher.connect_device_removed(
      [&](const core2::usb_device& d) { events.push_back("removed " + d.mountPoint()); });

  watcher.update(scanUsbStorage(sysfs.sysfs(), sysfs.mountinfo()));
  EXPECT_EQ(events, std::vector<std::string>{"added /media/user/MY STICK"});
  events.clear();
  watcher.update(scanUsbStorage(sysfs.sysfs(), sysfs.mountinfo()));
  EXPECT_TRUE(events.empty());

  sysfs.mount("/mnt/other");
  watcher.update(scanUsbStorage(sysfs.sysfs(), sysfs.mountinfo()));
  EXPECT_EQ(events, std::vector<std::string>{"changed /mnt/other"});
  events.clear();

  sysfs.unplugStick();
  watcher.update(scanUsbStorage(sysfs.sysfs(), sysfs.mountinfo()));
  EXPECT_EQ(events, std::vector<std::string>{"removed /mnt/other"});
}

}  // namespace
