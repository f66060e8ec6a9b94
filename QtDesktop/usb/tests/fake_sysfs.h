// A sysfs tree and a mountinfo file made in a temporary folder: a USB
// stick sdb (0781:5567, "SanDisk" "Cruzer Blade", partition sdb1 mounted
// at "/media/user/MY STICK"), a SATA disk sda (sda1 mounted at "/") and an
// entry sdc that leads nowhere.
#ifndef HARMOVANTA_QTDESKTOP_USB_TESTS_FAKE_SYSFS_H_
#define HARMOVANTA_QTDESKTOP_USB_TESTS_FAKE_SYSFS_H_

#include <QTemporaryDir>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <fstream>
#include <string>

namespace fake_sysfs_detail {
namespace fs = boost::filesystem;

inline void write(const fs::path& file, const std::string& text) {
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

}  // namespace fake_sysfs_detail

using fake_sysfs_detail::FakeSysfs;

#endif  // HARMOVANTA_QTDESKTOP_USB_TESTS_FAKE_SYSFS_H_
