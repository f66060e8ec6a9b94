#include "usb_scan.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <fstream>
#include <vector>

#include "core/mount_table.h"
#include "utils/log.h"

namespace fs = boost::filesystem;

namespace {

// Sysfs attributes are short; a mountinfo file of this size is far beyond
// any real machine's.
constexpr std::size_t kAttributeLimit = 256;
constexpr std::size_t kMountinfoLimit = 4 * 1024 * 1024;
// How far up the device tree a USB ancestor is looked for.
constexpr int kAncestorLimit = 32;

// At most `limit` bytes of `path`; false when it cannot be opened.
bool readBounded(const fs::path& path, std::size_t limit, std::string* text) {
  std::ifstream in(path.string(), std::ios::binary);
  if (!in) return false;
  text->assign(limit, '\0');
  in.read(&(*text)[0], static_cast<std::streamsize>(limit));
  text->resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

// A sysfs attribute without its surrounding white space; "" when absent.
std::string attribute(const fs::path& dir, const char* name) {
  std::string text;
  if (!readBounded(dir / name, kAttributeLimit, &text)) return std::string();
  const std::string space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A text as it may stand inside an id: no separators of the id forms.
std::string idPart(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    out += keep ? c : '_';
  }
  return out;
}

// The parsers narrow character by character: widen the same way.
std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

// The nearest folder at or above `dir` (inside `root`) with "idVendor" and
// "idProduct"; empty when there is none.
fs::path usbAncestor(fs::path dir, const fs::path& root) {
  boost::system::error_code ec;
  for (int depth = 0; depth < kAncestorLimit && !dir.empty(); ++depth) {
    if (dir == root || dir.string().compare(0, root.string().size(), root.string()) != 0) break;
    if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) return dir;
    dir = dir.parent_path();
  }
  return fs::path();
}

// The "major:minor" numbers of the disk at `disk` and of its partitions.
std::vector<std::string> deviceNumbers(const fs::path& disk) {
  std::vector<std::string> numbers;
  const std::string own = attribute(disk, "dev");
  if (!own.empty()) numbers.push_back(own);
  boost::system::error_code ec;
  for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::exists(it->path() / "partition", ec)) continue;
    const std::string number = attribute(it->path(), "dev");
    if (!number.empty()) numbers.push_back(number);
  }
  return numbers;
}

}  // namespace

std::unique_ptr<core2::usb_devices_list> scanUsbStorage(const std::string& sysfs,
                                                        const std::string& mountinfo) {
  auto devices = std::make_unique<core2::usb_devices_list>();
  boost::system::error_code ec;
  const fs::path root = fs::canonical(sysfs, ec);
  if (ec) return devices;
  std::string mountText;
  readBounded(mountinfo, kMountinfoLimit, &mountText);
  const std::vector<core2::mount_entry> mounts = core2::parse_mountinfo(mountText);

  for (fs::directory_iterator it(root / "class" / "block", ec), end; !ec && it != end;
       it.increment(ec)) {
    boost::system::error_code entryError;
    const fs::path disk = fs::canonical(it->path(), entryError);
    if (entryError || fs::exists(disk / "partition", entryError)) continue;
    const fs::path scsi = fs::canonical(disk / "device", entryError);
    if (entryError) continue;
    const fs::path usb = usbAncestor(scsi, root);
    if (usb.empty()) continue;

    const std::string vendor = attribute(scsi, "vendor");
    const std::string model = attribute(scsi, "model");
    std::string serial = idPart(attribute(usb, "serial"));
    if (serial.empty()) serial = idPart(it->path().filename().string());
    UsbDeviceWin device;
    device.setUsbId(widen("USB\\VID_" + idPart(attribute(usb, "idVendor")) + "&PID_" +
                          idPart(attribute(usb, "idProduct"))));
    const bool ok =
        device.setUsbStorId(widen("USBSTOR\\DISK&VEN_" + idPart(vendor) + "&PROD_" + idPart(model) +
                                  "&REV_" + idPart(attribute(scsi, "rev")) + "\\" + serial));
    device.setFriendlyName(widen(vendor + " " + model + " USB Device"));
    const std::vector<std::string> numbers = deviceNumbers(disk);
    for (const core2::mount_entry& mount : mounts) {
      bool ours = false;
      for (const std::string& number : numbers) ours = ours || number == mount.device;
      if (ours) {
        device.setMountPath(mount.mount_point);
        break;
      }
    }
    if (device.mountPoint().empty())
      core2::write_log("UsbMonitor::scanUsbDevices: %s has no mount point",
                       it->path().filename().string().c_str());
    if (ok)
      devices->add_device(device);
    else
      core2::write_log("UsbMonitor::scanUsbDevices: cannot get usbStorId ?");
  }
  return devices;
}
