// core2::usb_device: one USB storage device attached to the computer, as the
// desktop's USB monitor finds it: its names, its vendor and product numbers
// and its mount point (a drive root such as "E:\", or a folder on Linux).
// UsbDeviceWin reads these from the ids that Windows gives its devices (the
// Linux scan builds the same ids from sysfs).
//
// Threads: a device is a plain value; one thread at a time.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICE_H_

#include <string>

#include <boost/optional.hpp>

namespace core2 {

class usb_device {
 public:
  virtual ~usb_device() = default;
  virtual std::string friendlyName() const = 0;
  virtual std::string vendorName() const = 0;
  virtual std::string productName() const = 0;
  virtual std::string mountPoint() const = 0;
  virtual int vendorNumber() const = 0;
  virtual int productNumber() const = 0;
  virtual std::string id() const = 0;
  virtual void copyFrom(const usb_device& other) = 0;
};

}  // namespace core2

// A device as Windows names it: the USB instance id ("USB\VID_xxxx&PID_xxxx")
// gives the vendor and product numbers, the storage instance id
// ("USBSTOR\DISK&VEN_<vendor>&PROD_<product>&..." or
// "STORAGE\VOLUME\_??_USBSTOR#DISK&VEN_<vendor>&PROD_<product>&...") the
// vendor and product names and the device's id. Ids that do not parse are
// reported on standard output.
class UsbDeviceWin : public core2::usb_device {
 public:
  UsbDeviceWin() = default;
  UsbDeviceWin(const UsbDeviceWin& other);
  UsbDeviceWin& operator=(const UsbDeviceWin&) = delete;

  std::string friendlyName() const override { return _friendlyName; }
  std::string vendorName() const override { return _vendorName; }
  std::string productName() const override { return _productName; }
  std::string mountPoint() const override { return _mountPoint; }
  int vendorNumber() const override { return _vendorNumber; }
  int productNumber() const override { return _productNumber; }
  // The storage id narrowed character by character; empty without one.
  std::string id() const override;
  // Parses the other's ids again and copies its friendly name and mount
  // point. Only another UsbDeviceWin has ids to copy.
  void copyFrom(const core2::usb_device& other) override;

  void setUsbId(const std::wstring& usb_id);
  // False (and the id reported) when the id has neither storage form.
  bool setUsbStorId(const std::wstring& usb_stor_id);
  void setFriendlyName(const std::wstring& name);
  // A drive letter a-z or A-Z; anything else is reported and ignored.
  void setMountPoint(wchar_t letter);
  // A mount point that is a folder (Linux: where the device is mounted).
  void setMountPath(const std::string& path) { _mountPoint = path; }
  // Writes the filled fields to standard output.
  void dump() const;

  const boost::optional<std::wstring>& usbId() const { return m_usbId; }
  const boost::optional<std::wstring>& usbStorId() const { return m_usbStorId; }

 private:
  boost::optional<std::wstring> m_usbId;
  boost::optional<std::wstring> m_usbStorId;
  std::string _friendlyName;
  std::string _vendorName;
  std::string _productName;
  std::string _mountPoint;
  int _vendorNumber = -1;
  int _productNumber = -1;
};

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_USB_DEVICE_H_
