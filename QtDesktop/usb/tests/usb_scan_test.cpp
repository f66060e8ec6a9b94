// The USB storage scan on a sysfs tree and a mountinfo file that the test
// makes: a USB stick sdb (partition sdb1 mounted at a path with a space), a
// SATA disk sda and an entry that leads nowhere; and the watcher's signals
// as the stick moves and goes.
#include "usb_scan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file.string()) << text;
}

class FakeSysfs {
 public:
  FakeSysfs() : root_(dir_.path().toStdString()) {
    const fs::path usb = root_ / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
    write(usb / "idVendor", "0781\n");
    write(usb / "idProduct", "5567\n");
    write(usb / "serial", "4C530001\n");
    const fs::path stick = usb / "1-1:1.0/host6/target6:0:0/6:0:0:0";
    write(stick / "vendor", "SanDisk \n");
    write(stick / "model", "Cruzer Blade    \n");
    write(stick / "rev", "1.00\n");
    addDisk(stick, "sdb", "8:16", "8:17");

    const fs::path sata = root_ / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    write(sata / "vendor", "ATA     \n");
    write(sata / "model", "Samsung SSD 860 \n");
    write(sata / "rev", "4B6Q\n");
    addDisk(sata, "sda", "8:0", "8:1");

    fs::create_directories(root_ / "class/block");
    fs::create_symlink(root_ / "devices/nowhere/block/sdc", root_ / "class/block/sdc");
    mount("/media/user/MY\\040STICK");
  }

  std::string sysfs() const { return root_.string(); }
  std::string mountinfo() const { return (root_ / "mountinfo").string(); }

  // The stick's partition mounted at `point` (as mountinfo escapes it),
  // after the root file system on the SATA disk.
  void mount(const std::string& point) {
    write(root_ / "mountinfo",
          "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
          "30 22 0:25 / /proc rw,nosuid shared:12 - proc proc rw\n"
          "40 22 8:17 / " +
              point + " rw,nosuid shared:2 - vfat /dev/sdb1 rw\n");
  }
  void unplugStick() {
    fs::remove(root_ / "class/block/sdb");
    fs::remove(root_ / "class/block/sdb1");
  }

 private:
  void addDisk(const fs::path& scsi, const std::string& name, const std::string& dev,
               const std::string& partitionDev) {
    const fs::path disk = scsi / "block" / name;
    write(disk / "dev", dev + "\n");
    fs::create_symlink(scsi, disk / "device");
    write(disk / (name + "1") / "dev", partitionDev + "\n");
    write(disk / (name + "1") / "partition", "1\n");
    fs::create_directories(root_ / "class/block");
    fs::create_symlink(disk, root_ / "class/block" / name);
    fs::create_symlink(disk / (name + "1"), root_ / "class/block" / (name + "1"));
  }

  QTemporaryDir dir_;
  fs::path root_;
};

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
