// SyncDeviceView: the left pane of the sync tab: this device's control
// panel over the list of the account's other devices ("Remote devices").
// The list is asked for again on refreshDevices and after each login, and
// emptied at each logout. When a sync found none of the other devices
// online, a line under the header says so ("No online devices to sync
// with."), until a device list with an online device arrives or the
// account logs out.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_

#include <QFrame>

#include "view_base.h"

class ListView;
class QLabel;
class SyncControlWidget;
class SyncDeviceModel;

class SyncDeviceView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit SyncDeviceView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  // Asks the synchronization manager for the online devices.
  void refreshDevices();
  // Says that a sync found no other device online.
  void showNoOnlineDevices();
  bool showsNoOnlineDevices() const;

  SyncDeviceModel* model() const { return model_; }
  SyncControlWidget* controlWidget() const { return control_; }
  ListView* deviceList() const { return list_; }
  QLabel* noOnlineDevicesLine() const { return noOnline_; }

 public Q_SLOTS:
  void hideNoOnlineDevices();

 private:
  SyncDeviceModel* model_;
  SyncControlWidget* control_;
  ListView* list_;
  QLabel* noOnline_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_
