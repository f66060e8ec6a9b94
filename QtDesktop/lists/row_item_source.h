// RowItemSource: a list model whose rows are drawn by row items (item.h).
// The delegates and our own row readers (the views' double-click, drag and
// action handlers) ask it for a row's item through itemAt(), which owns
// what it returns. data() gives the same row's values as plain roles
// (RowRole), so that a proxy model, an accessibility client or
// QAbstractItemModel::match reads a row without owning anything.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ROW_ITEM_SOURCE_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ROW_ITEM_SOURCE_H_

#include <QModelIndex>
#include <QVariant>
#include <memory>

class Item;

// The roles of a row. Qt::DisplayRole is the row's first text line.
enum RowRole {
  kLinesRole = Qt::UserRole + 1,  // QStringList: every text line
  kArtworkRole,                   // QPixmap: the row's artwork
  kDurationRole,                  // int: milliseconds, songs only
  kKindRole,                      // int: the item kind (ListModel::k...Kind)
  kIdRole,                        // qlonglong: the record's library id
  kTypeIconRole,                  // QPixmap: the type icon of a library row
  kSelectedTypeIconRole,          // QPixmap: the same on a selected row
  kActionsRole,                   // int: bit n, action button n (RowAction) offered
};

class RowItemSource {
 public:
  virtual ~RowItemSource() = default;
  // A new row item for `row`; null when the row has none.
  virtual std::unique_ptr<Item> createRowItem(int row) const = 0;
};

// The row item of `index`, read through any proxy models down to a
// RowItemSource; null when the row has none.
std::shared_ptr<Item> itemAt(const QModelIndex& index);

// The value of `role` for a row drawn by `item` of kind `kind`; the model's
// data() in one place for every RowItemSource.
QVariant rowData(const Item* item, int kind, int role);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ROW_ITEM_SOURCE_H_
