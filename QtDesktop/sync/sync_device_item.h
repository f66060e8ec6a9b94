// SyncDeviceItem: one row of the sync tab's device list: a computer icon,
// the device's name, its state in words ("Offline", "Syncing", "Online")
// and a state icon at the right edge.
//
// All rows share one name font, reloaded from the theme by each
// construction, and one left edge of the name column.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_ITEM_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_ITEM_H_

#include <QString>
#include <string>

#include "item.h"

class SyncDeviceItem : public Item {
  Q_OBJECT

 public:
  enum State { kOffline = 0, kSyncing = 1, kOnline = 2 };

  SyncDeviceItem(const std::string& name, int state);
  SyncDeviceItem(const SyncDeviceItem& other);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
             bool viewHasFocus) override;

  const std::string& name() const { return name_; }
  int state() const { return state_; }
  // The device's name.
  QVariant roleData(int role) const override;

  // The words of a state.
  static QString stateText(int state);

 private:
  std::string name_;
  int state_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_ITEM_H_
