/*
 * Turns each device report into a complete rebuild of the rows, while updateContents merely sends
 * the request. The slots that rebuild or clear the rows delete the items inside a model reset, so
 * views drop their indexes along with them.
 */
#include "sync_device_model.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "gui_hand_over.h"
#include "sync_device_item.h"
#include "synchronization/synchronization_manager.h"

SyncDeviceModel::SyncDeviceModel(QObject* parent) : QAbstractListModel(parent) {
  // A queued connection copies its argument by registered type name; without this Qt would drop
  // the report with a warning.
  static const int registered = qRegisterMetaType<core2::devices_info_t>("core2::devices_info_t");
  (void)registered;
  connect(this, &SyncDeviceModel::devices_info, this, &SyncDeviceModel::update_devices_info);
  devicesChanged_ = core2::synchronization_manager::instance().connect_devices_changed(
      gate_.wrap([this](const core2::devices_info_t& devices) {
        handOverToGui([&] { Q_EMIT devices_info(devices); });
      }));
}

SyncDeviceModel::~SyncDeviceModel() {
  // The gate closes first because disconnecting a boost signal does not wait for a handler that is
  // already running.
  gate_.close();
  devicesChanged_.disconnect();
  disconnect(this, &SyncDeviceModel::devices_info, this, &SyncDeviceModel::update_devices_info);
  deleteRows();
}

int SyncDeviceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SyncDeviceModel::data(const QModelIndex& index, int role) const {
  // The kind role gets an empty value even for a valid row, without asking the item.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
      role == kKindRole)
    return QVariant();
  return rows_[static_cast<size_t>(index.row())]->roleData(role);
}

std::unique_ptr<Item> SyncDeviceModel::createRowItem(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // The caller owns this copy, so a later rebuild can delete the row without touching it.
  return std::make_unique<SyncDeviceItem>(*rows_[static_cast<size_t>(row)]);
}

void SyncDeviceModel::updateContents() {
  core2::synchronization_manager::instance().request_online_peers();
}

void SyncDeviceModel::clearContents() {
  beginResetModel();
  deleteRows();
  endResetModel();
}

void SyncDeviceModel::update_devices_info(const core2::devices_info_t& devices) {
  const std::string self =
      core2::settings_store::instance().get_string(core2::settings_keys::user_id);
  beginResetModel();
  deleteRows();
  // Held back until the loop ends: A offline, B online, C offline, D syncing become B, D, A, C.
  std::vector<SyncDeviceItem*> offline;
  for (const core2::device_info_t& device : devices) {
    if (device.device_id == self) continue;
    if (device.online) {
      rows_.push_back(new SyncDeviceItem(
          device.device_name, device.syncing ? SyncDeviceItem::kSyncing : SyncDeviceItem::kOnline));
    } else {
      offline.push_back(new SyncDeviceItem(device.device_name, SyncDeviceItem::kOffline));
    }
  }
  rows_.insert(rows_.end(), offline.begin(), offline.end());
  endResetModel();
}

void SyncDeviceModel::deleteRows() {
  for (SyncDeviceItem* row : rows_) delete row;
  rows_.clear();
}
