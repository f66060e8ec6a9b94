// Makers of one kind of row item: a HeaderItemListModel owns one and asks
// it for its first row. ItemFactory<T> keeps a prototype and hands out
// copies of it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_ITEM_FACTORY_H_
#define HARMOVANTA_QTDESKTOP_LISTS_ITEM_FACTORY_H_

#include <memory>

class Item;

class ItemFactoryInterface {
 public:
  virtual ~ItemFactoryInterface() = default;
  // A new row item; the caller owns it.
  virtual Item* create() = 0;
};

template <typename T>
class ItemFactory : public ItemFactoryInterface {
 public:
  // Takes `prototype`.
  explicit ItemFactory(T* prototype) : prototype_(prototype) {}

  Item* create() override { return new T(*prototype_); }
  T* prototype() const { return prototype_.get(); }

 private:
  std::unique_ptr<T> prototype_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_ITEM_FACTORY_H_
