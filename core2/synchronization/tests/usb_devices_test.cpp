/*
 * Checks how UsbDeviceWin parses wide id strings and how a watcher turns successive device lists
 * into added, changed and removed signals. The parsing tests capture standard output as well as
 * reading the fields, because a rejected id is reported there. The list and watcher tests build
 * their devices with stick(), whose storage id is the key under which a list holds one device.
 */
#include "synchronization/usb_devices_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace core2 {
namespace {

// The two numbers are parsed independently and -1 marks one that was not read. "VID_07G1" fails at
// the G, yet its product is still 0x5567; with another prefix than USB both stay -1.
TEST(UsbDeviceTest, UsbIdGivesVendorAndProductNumbers) {
  struct row {
    const wchar_t* id;
    int vendor;
    int product;
    const char* report;  // the part named in the line written, or ""
  } const cases[] = {
      {L"USB\\VID_0781&PID_5567", 0x0781, 0x5567, ""},
      {L"USB\\VID_0781&PID_5567\\123456", 0x0781, 0x5567, ""},
      {L"USB\\VID_0781", 0x0781, -1, " [product]"},
      {L"USB\\VID_07G1&PID_5567", -1, 0x5567, "cannot hex parse string 07G1"},
      {L"HID\\VID_0781&PID_5567", -1, -1, " [vendor]"},
  };
  for (const row& c : cases) {
    UsbDeviceWin device;
    ::testing::internal::CaptureStdout();
    device.setUsbId(c.id);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(device.vendorNumber(), c.vendor) << out;
    EXPECT_EQ(device.productNumber(), c.product) << out;
    // Searching for an empty string succeeds in any output, so a row without a report needs an
    // exact comparison to catch unexpected messages.
    if (*c.report == '\0')
      EXPECT_EQ(out, "") << out;
    else
      EXPECT_NE(out.find(c.report), std::string::npos) << out;
  }
}

TEST(UsbDeviceTest, StorageIdGivesNamesAndTheId) {
  struct row {
    const wchar_t* id;
    bool accepted;
    const char* vendor;
    const char* product;
  } const cases[] = {
      {L"USBSTOR\\DISK&VEN_SanDisk&PROD_Cruzer&REV_1.00\\0001", true, "SanDisk", "Cruzer"},
      {L"STORAGE\\VOLUME\\_??_USBSTOR#DISK&VEN_V&PROD_P&REV_2#x", true, "V", "P"},
      {L"USBSTOR\\DISK&VEN_V&PROD_P", false, "", ""},   // no "&" after the product
      {L"USBSTOR\\DISK&VEN_V&REV_P&x", false, "", ""},  // no "&PROD_" after the vendor
      {L"SCSI\\DISK&VEN_V&PROD_P&x", false, "", ""},
  };
  for (const row& c : cases) {
    UsbDeviceWin device;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(device.setUsbStorId(c.id), c.accepted);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(device.vendorName(), c.vendor);
    EXPECT_EQ(device.productName(), c.product);
    // Comparing two booleans fails both for a refusal without the message and for a message about
    // an accepted id.
    EXPECT_EQ(out.find("Cannot parse usbStorId with value ") != std::string::npos, !c.accepted);
  }
  UsbDeviceWin device;
  // The id is the whole string as given, and an "&" after the product is enough for it to be
  // accepted.
  device.setUsbStorId(L"USBSTOR\\DISK&VEN_V&PROD_P&R");
  EXPECT_EQ(device.id(), "USBSTOR\\DISK&VEN_V&PROD_P&R");
}

TEST(UsbDeviceTest, MountPointTakesLettersOnlyAndCopiesKeepEverything) {
  UsbDeviceWin device;
  device.setMountPoint(L'e');
  EXPECT_EQ(device.mountPoint(), "e:\\");
  ::testing::internal::CaptureStdout();
  // A refused character leaves the earlier mount point in place.
  device.setMountPoint(L'3');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: the letter is not a letter\n");
  EXPECT_EQ(device.mountPoint(), "e:\\");
  // With the mount point set above, these three calls fill every field that dump() counts, hence
  // the 8/8 below.
  device.setUsbId(L"USB\\VID_0781&PID_5567");
  device.setUsbStorId(L"USBSTOR\\DISK&VEN_V&PROD_P&R");
  device.setFriendlyName(L"Stick");
  const UsbDeviceWin copy(device);
  EXPECT_EQ(copy.id(), device.id());
  EXPECT_EQ(copy.vendorNumber(), 0x0781);
  EXPECT_EQ(copy.productName(), "P");
  EXPECT_EQ(copy.friendlyName(), "Stick");
  EXPECT_EQ(copy.mountPoint(), "e:\\");
  ::testing::internal::CaptureStdout();
  copy.dump();
  const std::string dumped = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(dumped.find("    6.mountPoint:    e:\\\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("    <filled fields>:    8/8\n"), std::string::npos) << dumped;
}

// A device with the storage id of `name` at drive `letter` (none for 0).
UsbDeviceWin stick(const std::wstring& name, wchar_t letter) {
  UsbDeviceWin device;
  // The name becomes the vendor, so stick(L"A", L'E') has vendorName "A". The closing "&R" is
  // needed because the product must be followed by "&".
  device.setUsbStorId(L"USBSTOR\\DISK&VEN_" + name + L"&PROD_P&R");
  if (letter != 0) device.setMountPoint(letter);
  return device;
}

std::unique_ptr<usb_devices_list> list_of(const std::vector<UsbDeviceWin>& devices) {
  auto list = std::make_unique<usb_devices_list>();
  // Names must differ within one call, since a second device with the same id is refused.
  for (const UsbDeviceWin& d : devices) EXPECT_TRUE(list->add_device(d));
  return list;
}

TEST(UsbDeviceWatcherTest, UpdateSignalsEachDifference) {
  usb_device_watcher watcher;
  std::vector<std::string> events;
  // The slots are connected before the first update, or its additions would go unheard.
  watcher.connect_device_added(
      [&](const usb_device& d) { events.push_back("+" + d.vendorName()); });
  watcher.connect_device_removed(
      [&](const usb_device& d) { events.push_back("-" + d.vendorName()); });
  watcher.connect_device_changed(
      [&](const usb_device& d) { events.push_back("~" + d.vendorName() + d.mountPoint()); });

  // Nothing was known before, so both devices count as added.
  watcher.update(list_of({stick(L"A", L'E'), stick(L"B", L'G')}));
  EXPECT_EQ(events, (std::vector<std::string>{"+A", "+B"}));
  events.clear();
  watcher.update(list_of({stick(L"A", L'F'), stick(L"B", 0), stick(L"C", L'H')}));
  // A moved to F; B's empty mount point is no change; C is new.
  EXPECT_EQ(events, (std::vector<std::string>{"~AF:\\", "+C"}));
  events.clear();
  // B is still known although its mount point was empty, so its removal is signalled. C is
  // unchanged and gives no event.
  watcher.update(list_of({stick(L"C", L'H')}));
  EXPECT_EQ(events, (std::vector<std::string>{"-A", "-B"}));
  EXPECT_EQ(watcher.devices().size(), 1u);
  EXPECT_NE(watcher.devices().find("USBSTOR\\DISK&VEN_C&PROD_P&R"), nullptr);
}

TEST(UsbDevicesListTest, OneDevicePerId) {
  usb_devices_list list;
  EXPECT_TRUE(list.add_device(stick(L"A", L'E')));
  // The id decides, not the drive: the second A is refused and the first keeps E.
  EXPECT_FALSE(list.add_device(stick(L"A", L'F')));
  EXPECT_EQ(list.find("USBSTOR\\DISK&VEN_A&PROD_P&R")->mountPoint(), "E:\\");
  EXPECT_TRUE(list.remove_device("USBSTOR\\DISK&VEN_A&PROD_P&R"));
  EXPECT_EQ(list.size(), 0u);
}

}  // namespace
}  // namespace core2
