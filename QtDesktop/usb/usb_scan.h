// scanUsbStorage: the USB storage devices attached to this Linux machine,
// read from sysfs and a mountinfo file, as the USB device watcher takes
// them (core2::usb_devices_list).
//
// A disk of <sysfs>/class/block (not a partition) whose device has a USB
// ancestor (a folder with "idVendor" and "idProduct") is a USB storage
// device. It is described in the ids Windows gives such devices, so that
// UsbDeviceWin's parsers give its numbers and names:
//   usb id      "USB\VID_<idVendor>&PID_<idProduct>"
//   storage id  "USBSTOR\DISK&VEN_<vendor>&PROD_<model>&REV_<rev>\<serial>"
// from the SCSI device's "vendor", "model" and "rev" (spaces and other
// characters outside [A-Za-z0-9_.-] become "_"; the serial is the USB
// device's "serial", else the disk's name, so that two equal sticks differ);
// friendly name "<vendor> <model> USB Device"; mount point the first mount
// of the disk or one of its partitions in the mountinfo file. Entries that
// cannot be read are skipped; every file read is bounded.
//
// Threads: any thread; the scan reads files only.
#ifndef HARMOVANTA_QTDESKTOP_USB_USB_SCAN_H_
#define HARMOVANTA_QTDESKTOP_USB_USB_SCAN_H_

#include <memory>
#include <string>

#include "synchronization/usb_devices_list.h"

// `sysfs` is the sysfs root ("/sys"), `mountinfo` the mountinfo file
// ("/proc/self/mountinfo"). A device without a mount point is listed with
// an empty one.
std::unique_ptr<core2::usb_devices_list> scanUsbStorage(const std::string& sysfs,
                                                        const std::string& mountinfo);

#endif  // HARMOVANTA_QTDESKTOP_USB_USB_SCAN_H_
