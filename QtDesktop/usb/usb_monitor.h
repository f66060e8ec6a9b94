// UsbMonitor: a hidden widget that keeps the core's USB device watcher
// (core2::usb_device_watcher) current. It rescans the attached USB storage
// devices (usb_scan.h) once at start and after every event of udev's
// "block" subsystem and every change of the mount table (the priority
// event of the mountinfo file), and hands each list to the watcher, whose
// signals it logs. Without udev (a container, or a build without libudev)
// it still rescans on mount changes. Bursts of events give one rescan.
//
// Threads: GUI thread only; the watcher's signals fire on it.
#ifndef HARMOVANTA_QTDESKTOP_USB_USB_MONITOR_H_
#define HARMOVANTA_QTDESKTOP_USB_USB_MONITOR_H_

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

class QSocketNotifier;

namespace core2 {
class usb_device_watcher;
}

class UsbMonitor : public QWidget {
  Q_OBJECT

 public:
  // The live monitor: "/sys", "/proc/self/mountinfo" and the process's
  // watcher. Tests give a tree, a mountinfo file and a watcher of their own.
  explicit UsbMonitor(QWidget* parent = nullptr);
  UsbMonitor(QWidget* parent, std::string sysfs, std::string mountinfo,
             core2::usb_device_watcher* watcher);
  ~UsbMonitor() override;

  // Whether a udev monitor is listening.
  bool listensToUdev() const;
  // How many scans have run.
  int scans() const { return _scans; }

 public Q_SLOTS:
  void scanUsbDevices();

 Q_SIGNALS:
  void scanned();

 private:
  struct Handles;
  void onUdevEvent();
  void onMountsChanged();

  std::string _sysfs;
  std::string _mountinfo;
  core2::usb_device_watcher* _watcher;
  std::unique_ptr<Handles> _handles;
  QSocketNotifier* _udevNotifier = nullptr;
  QSocketNotifier* _mountNotifier = nullptr;
  QTimer _rescan;
  int _scans = 0;
  boost::signals2::scoped_connection _added, _removed, _changed;
};

#endif  // HARMOVANTA_QTDESKTOP_USB_USB_MONITOR_H_
