// core2::usb_devices_list: the USB storage devices attached to the
// computer, by device id; it owns copies of the devices it is given.
// usb_device_watcher keeps the current list and, when the USB monitor hands
// it a new one, signals each device added, removed or given a new mount
// point. Only the desktop's USB monitor (QtDesktop/usb) fills it.
//
// Threads: a list is used by one thread at a time. The watcher's update
// runs on the caller's thread (the monitor's) and its signals fire there;
// devices() copies the list under the watcher's mutex.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICES_LIST_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICES_LIST_H_

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "synchronization/usb_device.h"
#include "utils/mutex.h"

namespace core2 {

class usb_devices_list {
 public:
  using map = std::map<std::string, std::unique_ptr<UsbDeviceWin>>;

  usb_devices_list() = default;
  usb_devices_list(const usb_devices_list& other);
  usb_devices_list& operator=(const usb_devices_list&) = delete;

  // Adds a copy of `device`; false when a device with its id is present.
  bool add_device(const UsbDeviceWin& device);
  bool remove_device(const std::string& id);
  // Null when no device has that id.
  const UsbDeviceWin* find(const std::string& id) const;
  map::const_iterator begin() const { return _devices.begin(); }
  map::const_iterator end() const { return _devices.end(); }
  std::size_t size() const { return _devices.size(); }

 private:
  map _devices;
};

class usb_device_watcher {
 public:
  using device_signal = boost::signals2::signal<void(const usb_device&)>;

  static usb_device_watcher& instance();

  usb_device_watcher() = default;
  usb_device_watcher(const usb_device_watcher&) = delete;
  usb_device_watcher& operator=(const usb_device_watcher&) = delete;

  // Compares `devices` with the current list, signals the differences and
  // makes it the current list (the old one is freed). A device whose new
  // mount point is empty is not reported as changed.
  void update(std::unique_ptr<usb_devices_list> devices) EXCLUDES(_lock);
  usb_devices_list devices() EXCLUDES(_lock);

  boost::signals2::connection connect_device_added(const device_signal::slot_type& s);
  boost::signals2::connection connect_device_removed(const device_signal::slot_type& s);
  boost::signals2::connection connect_device_changed(const device_signal::slot_type& s);

 private:
  mutex _lock;
  std::unique_ptr<usb_devices_list> _devices GUARDED_BY(_lock)
      PT_GUARDED_BY(_lock) = std::make_unique<usb_devices_list>();
  device_signal _device_added;
  device_signal _device_removed;
  device_signal _device_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICES_LIST_H_
