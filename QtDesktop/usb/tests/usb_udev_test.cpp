// The USB monitor's udev path on made-up devices (umockdev): a USB disk
// that is added and then removed reaches the watcher through the real udev
// monitor. Runs under umockdev-wrapper; run
// without it, the case is skipped.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <boost/filesystem/operations.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gui_test.h"
#include "synchronization/usb_devices_list.h"
#include "usb_monitor.h"

#if defined(__SANITIZE_ADDRESS__)
// umockdev-wrapper preloads its library ahead of the sanitizer's runtime.
// Its wrappers hand every call on to the next definition, the runtime's,
// so nothing goes unchecked: the runtime need not come first.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
#endif

namespace {

// What the testbed hands out (itself, its paths) is the caller's to free.
struct testbed_unref {
  void operator()(UMockdevTestbed* testbed) const { g_object_unref(testbed); }
};
struct glib_free {
  void operator()(gchar* text) const { g_free(text); }
};
using glib_text = std::unique_ptr<gchar, glib_free>;

TEST(UsbMonitorUdev, AnAddedAndARemovedDiskReachTheWatcher) {
  const std::unique_ptr<UMockdevTestbed, testbed_unref> owner(umockdev_testbed_new());
  UMockdevTestbed* testbed = owner.get();
  if (!umockdev_in_mock_environment()) GTEST_SKIP() << "not under umockdev-wrapper";
  const std::string sys = glib_text(umockdev_testbed_get_sys_dir(testbed)).get();
  core2::usb_device_watcher watcher;
  std::vector<std::string> events;
  watcher.connect_device_added(
      [&](const core2::usb_device& d) { events.push_back("added " + d.friendlyName()); });
  watcher.connect_device_removed(
      [&](const core2::usb_device& d) { events.push_back("removed " + d.friendlyName()); });
  // The scan reads the testbed's tree where it lies (the preload's "/sys"
  // is not seen through Boost's path resolution); the events come through
  // the monitor's udev.
  UsbMonitor monitor(nullptr, sys, "/proc/self/mountinfo", &watcher);
  ASSERT_TRUE(monitor.listensToUdev());
  ASSERT_TRUE(gui_test::waitUntil([&] { return monitor.scans() == 1; }, 20000));
  EXPECT_TRUE(events.empty());

  const glib_text usb(umockdev_testbed_add_device(testbed, "usb", "1-1", nullptr, "idVendor",
                                                  "0781", "idProduct", "5567", nullptr, "DEVTYPE",
                                                  "usb_device", nullptr));
  const glib_text scsi(umockdev_testbed_add_device(testbed, "scsi", "6:0:0:0", usb.get(), "vendor",
                                                   "SanDisk ", "model", "Cruzer Blade", "rev",
                                                   "1.00", nullptr, nullptr));
  const glib_text disk(umockdev_testbed_add_device(testbed, "block", "sdb", scsi.get(), "dev",
                                                   "8:16", nullptr, "DEVTYPE", "disk", nullptr));
  ASSERT_NE(disk.get(), nullptr);
  // The kernel links a disk to its SCSI device.
  const std::string diskDir = sys + std::string(disk.get()).substr(4);
  const std::string scsiDir = sys + std::string(scsi.get()).substr(4);
  boost::system::error_code ec;
  boost::filesystem::create_symlink(scsiDir, diskDir + "/device", ec);
  ASSERT_FALSE(ec) << ec.message();

  umockdev_testbed_uevent(testbed, disk.get(), "add");
  EXPECT_TRUE(gui_test::waitUntil([&] { return !events.empty(); }, 20000));
  EXPECT_EQ(events, std::vector<std::string>{"added SanDisk Cruzer Blade USB Device"});
  events.clear();

  umockdev_testbed_uevent(testbed, disk.get(), "remove");
  umockdev_testbed_remove_device(testbed, disk.get());
  EXPECT_TRUE(gui_test::waitUntil([&] { return !events.empty(); }, 20000));
  EXPECT_EQ(events, std::vector<std::string>{"removed SanDisk Cruzer Blade USB Device"});
}

}  // namespace
