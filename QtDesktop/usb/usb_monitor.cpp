/*
 * Turns USB storage changes into calls on a device watcher. Two sources, the mount table and,
 * where built in, udev block events, do no scanning themselves: they start one zero-delay timer,
 * whose timeout scans sysfs and mountinfo afresh and hands the result to the watcher. The
 * watcher's signals are logged here too. It all needs a running Qt event loop.
 */
#include "usb_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "synchronization/usb_devices_list.h"
#include "usb_scan.h"
#include "utils/log.h"

#ifdef HARMOVANTA_HAVE_UDEV
#include <libudev.h>
#endif

namespace {

// Owns a file descriptor.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : _fd(fd) {}
  ~FileHandle() {
    if (_fd >= 0) ::close(_fd);
  }
  // A copy would close the same descriptor twice.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

void logDevice(const char* what, const core2::usb_device& device) {
  // The masks keep each number to four hex digits; a negative -1 prints as ffff, not ffffffff.
  core2::write_log("UsbMonitor: %s %s (%04x:%04x) at \"%s\"", what, device.friendlyName().c_str(),
                   static_cast<unsigned>(device.vendorNumber()) & 0xffffu,
                   static_cast<unsigned>(device.productNumber()) & 0xffffu,
                   device.mountPoint().c_str());
}

}  // namespace

struct UsbMonitor::Handles {
  std::unique_ptr<FileHandle> mountinfo;
#ifdef HARMOVANTA_HAVE_UDEV
  struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
  };
  struct MonitorDeleter {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  };
  std::unique_ptr<udev, UdevDeleter> context;
  // Declared after the context, so it is destroyed first.
  std::unique_ptr<udev_monitor, MonitorDeleter> monitor;
#endif
};

UsbMonitor::UsbMonitor(QWidget* parent)
    : UsbMonitor(parent, "/sys", "/proc/self/mountinfo", &core2::usb_device_watcher::instance()) {}

UsbMonitor::UsbMonitor(QWidget* parent, std::string sysfs, std::string mountinfo,
                       core2::usb_device_watcher* watcher)
    : QWidget(parent),
      _sysfs(std::move(sysfs)),
      _mountinfo(std::move(mountinfo)),
      _watcher(watcher),
      _handles(std::make_unique<Handles>()) {
  hide();
  // Starting a pending timer again only restarts it, so a burst of events, such as a disk and its
  // partitions, ends in one scan.
  _rescan.setSingleShot(true);
  _rescan.setInterval(0);
  connect(&_rescan, &QTimer::timeout, this, &UsbMonitor::scanUsbDevices);

  // Connected before the first scan, so the devices it finds are logged as well.
  _added = _watcher->connect_device_added(
      [](const core2::usb_device& d) { logDevice("device added:", d); });
  _removed = _watcher->connect_device_removed(
      [](const core2::usb_device& d) { logDevice("device removed:", d); });
  _changed = _watcher->connect_device_changed(
      [](const core2::usb_device& d) { logDevice("device changed:", d); });

  _handles->mountinfo =
      std::make_unique<FileHandle>(::open(_mountinfo.c_str(), O_RDONLY | O_CLOEXEC));
  if (_handles->mountinfo->get() >= 0) {
    // The kernel flags a mount change as an exceptional condition on the open mountinfo file, not
    // as new data to read, so a Read notifier would not serve.
    _mountNotifier =
        new QSocketNotifier(_handles->mountinfo->get(), QSocketNotifier::Exception, this);
    connect(_mountNotifier, &QSocketNotifier::activated, this, &UsbMonitor::onMountsChanged);
  } else {
    core2::write_error_log("UsbMonitor: cannot watch %s", _mountinfo.c_str());
  }

#ifdef HARMOVANTA_HAVE_UDEV
  _handles->context.reset(udev_new());
  if (_handles->context)
    _handles->monitor.reset(udev_monitor_new_from_netlink(_handles->context.get(), "udev"));
  // The filter is set before receiving starts. A null devtype lets disks and partitions both
  // through.
  if (_handles->monitor &&
      udev_monitor_filter_add_match_subsystem_devtype(_handles->monitor.get(), "block", nullptr) >=
          0 &&
      udev_monitor_enable_receiving(_handles->monitor.get()) >= 0) {
    _udevNotifier = new QSocketNotifier(udev_monitor_get_fd(_handles->monitor.get()),
                                        QSocketNotifier::Read, this);
    connect(_udevNotifier, &QSocketNotifier::activated, this, &UsbMonitor::onUdevEvent);
  } else {
    _handles->monitor.reset();
    core2::write_log("UsbMonitor: no udev; rescanning on mount changes only");
  }
#endif
  // The first scan waits for the event loop, so callers can still connect to scanned after
  // construction.
  _rescan.start();
}

UsbMonitor::~UsbMonitor() {
  // The notifiers go before the descriptors they watch.
  delete _udevNotifier;
  // Left to QObject's child cleanup, the notifiers would outlive _handles, whose descriptors close
  // earlier.
  delete _mountNotifier;
}

bool UsbMonitor::listensToUdev() const { return _udevNotifier != nullptr; }

void UsbMonitor::scanUsbDevices() {
  _watcher->update(scanUsbStorage(_sysfs, _mountinfo));
  // Counted and signalled only once the watcher's update has returned.
  ++_scans;
  Q_EMIT scanned();
}

void UsbMonitor::onUdevEvent() {
#ifdef HARMOVANTA_HAVE_UDEV
  // Drain what is queued; one rescan follows.
  while (udev_device* device = udev_monitor_receive_device(_handles->monitor.get())) {
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    core2::write_log("UsbMonitor: udev %s %s", action != nullptr ? action : "?",
                     node != nullptr ? node : "?");
    udev_device_unref(device);
  }
#endif
  _rescan.start();
}

void UsbMonitor::onMountsChanged() {
  core2::write_log("UsbMonitor: the mount table changed");
  _rescan.start();
}
