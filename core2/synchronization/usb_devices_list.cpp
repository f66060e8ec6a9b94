/*
 * Holds the attached devices by id and turns successive complete lists into added, removed and
 * changed events. An update compares the new list with the current one and swaps them under the
 * mutex, then fires the signals once the mutex is released. Readers get a deep copy, so they never
 * share devices with the watcher.
 */
#include "synchronization/usb_devices_list.h"

#include <utility>
#include <vector>

#include "utils/assertion.h"

namespace core2 {

usb_devices_list::usb_devices_list(const usb_devices_list& other) {
  // The map holds unique_ptrs, which cannot be copied, so each device is cloned.
  for (const auto& entry : other._devices)
    _devices.emplace(entry.first, std::make_unique<UsbDeviceWin>(*entry.second));
}

bool usb_devices_list::add_device(const UsbDeviceWin& device) {
  // The key is the storage id, which is empty for a device without one, so the list takes at most
  // one such device.
  const std::string id = device.id();
  if (_devices.count(id) != 0) return false;
  auto copy = std::make_unique<UsbDeviceWin>(device);
  HV_ASSERT(copy);
  _devices.emplace(id, std::move(copy));
  return true;
}

bool usb_devices_list::remove_device(const std::string& id) { return _devices.erase(id) != 0; }

const UsbDeviceWin* usb_devices_list::find(const std::string& id) const {
  auto it = _devices.find(id);
  return it == _devices.end() ? nullptr : it->second.get();
}

usb_device_watcher& usb_device_watcher::instance() {
  static usb_device_watcher watcher;
  return watcher;
}

void usb_device_watcher::update(std::unique_ptr<usb_devices_list> devices) {
  // Null stands for an empty list, so every current device is announced as removed.
  if (!devices) devices = std::make_unique<usb_devices_list>();
  // The differences are collected as copies and announced after the list
  // is swapped, without the mutex.
  std::vector<std::pair<device_signal*, UsbDeviceWin>> events;
  {
    mutex_guard guard(_lock);
    // Removals and changes are collected first, in id order, and additions after them. The
    // comparison is with the last list only: "E:\" to "F:\" is a change, "E:\" to empty is not,
    // and a later return from empty to "E:\" is one.
    for (const auto& old_entry : *_devices) {
      const UsbDeviceWin* now = devices->find(old_entry.first);
      if (now == nullptr) {
        events.emplace_back(&_device_removed, *old_entry.second);
      } else if (!now->mountPoint().empty() &&
                 now->mountPoint() != old_entry.second->mountPoint()) {
        events.emplace_back(&_device_changed, *now);
      }
    }
    for (const auto& new_entry : *devices)
      if (_devices->find(new_entry.first) == nullptr)
        events.emplace_back(&_device_added, *new_entry.second);
    // From here `devices` holds the old list, which is freed only when the call ends.
    _devices.swap(devices);
  }
  // With the mutex free, a slot may call devices() and sees the list already swapped in.
  for (const auto& event : events) (*event.first)(event.second);
}

usb_devices_list usb_device_watcher::devices() {
  mutex_guard guard(_lock);
  // The guard outlives the construction of the returned copy, so no update can swap the list
  // halfway.
  return usb_devices_list(*_devices);
}

boost::signals2::connection usb_device_watcher::connect_device_added(
    const device_signal::slot_type& s) {
  // The signal does its own locking, so connecting does not take _lock.
  return _device_added.connect(s);
}
boost::signals2::connection usb_device_watcher::connect_device_removed(
    const device_signal::slot_type& s) {
  return _device_removed.connect(s);
}
boost::signals2::connection usb_device_watcher::connect_device_changed(
    const device_signal::slot_type& s) {
  return _device_changed.connect(s);
}

}  // namespace core2
