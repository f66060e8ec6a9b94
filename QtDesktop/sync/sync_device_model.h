// SyncDeviceModel: the rows of the sync tab's device list, made from the
// device lists the synchronization manager reports: the account's other
// devices, online ones first (syncing or online), then the offline ones,
// each group in the reported order; this installation itself (the setting
// user_id) is left out.
//
// The manager reports on its worker threads; a relay behind the model's
// CoreHandlerGate only emits the model's devices_info signal, whose
// automatic connection to update_devices_info queues the rebuild onto the
// GUI thread, and no relay call outlasts the destructor.
//
// Threads: GUI thread only (the relay excepted).
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_MODEL_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_MODEL_H_

#include <QAbstractListModel>
#include <QMetaType>
#include <boost/signals2/connection.hpp>
#include <vector>

#include "core_handler_gate.h"
#include "row_item_source.h"
#include "synchronization/sync_types.h"

Q_DECLARE_METATYPE(core2::devices_info_t)

class SyncDeviceItem;

class SyncDeviceModel : public QAbstractListModel, public RowItemSource {
  Q_OBJECT

 public:
  explicit SyncDeviceModel(QObject* parent = nullptr);
  ~SyncDeviceModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The device's name for the display role; otherwise nothing.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A copy of the row's SyncDeviceItem, which the delegate paints.
  std::unique_ptr<Item> createRowItem(int row) const override;

  // The row items, in order (owned by the model).
  const std::vector<SyncDeviceItem*>& rows() const { return rows_; }

 Q_SIGNALS:
  void devices_info(const core2::devices_info_t& devices);

 public Q_SLOTS:
  // Asks the synchronization manager for the online devices; the rows
  // change when its answer arrives.
  void updateContents();
  void clearContents();
  void update_devices_info(const core2::devices_info_t& devices);

 private:
  void deleteRows();

  std::vector<SyncDeviceItem*> rows_;
  CoreHandlerGate gate_;  // the manager's reports pass it
  boost::signals2::scoped_connection devicesChanged_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_DEVICE_MODEL_H_
