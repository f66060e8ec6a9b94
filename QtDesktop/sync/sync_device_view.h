// SyncDeviceView: the left pane of the sync tab: this device's control
// panel over the list of the account's other devices ("Remote devices").
// The list is asked for again on refreshDevices and after each login, and
// emptied at each logout.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_

#include <QFrame>

#include "view_base.h"

class ListView;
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

  SyncDeviceModel* model() const { return model_; }
  SyncControlWidget* controlWidget() const { return control_; }
  ListView* deviceList() const { return list_; }

 private:
  SyncDeviceModel* model_;
  SyncControlWidget* control_;
  ListView* list_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_VIEW_H_
