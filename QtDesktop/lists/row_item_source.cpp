/*
 * Finds the row item behind a view's index by unwrapping proxy models down to the source model,
 * and answers single roles from an item.
 */
#include "row_item_source.h"

#include <QAbstractProxyModel>

#include "item.h"

std::shared_ptr<Item> itemAt(const QModelIndex& index) {
  QModelIndex source = index;
  while (source.isValid()) {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model());
    if (proxy == nullptr) break;
    source = proxy->mapToSource(source);
  }
  if (!source.isValid()) return nullptr;
  const auto* rows = dynamic_cast<const RowItemSource*>(source.model());
  if (rows == nullptr) return nullptr;
  return std::shared_ptr<Item>(rows->createRowItem(source.row()));
}

QVariant rowData(const Item* item, int kind, int role) {
  if (role == kKindRole) return kind;
  // A row without an item still answers its kind above.
  if (item == nullptr) return QVariant();
  return item->roleData(role);
}
