#include "collection_relay.h"

#include <QMetaType>

#include "gui_hand_over.h"
#include "music_library/collections_manager.h"

void registerListMetaTypes() {
  static const int once =
      qRegisterMetaType<core2::cached_collection_base*>("core2::cached_collection_base*");
  (void)once;
}

CollectionRelay* CollectionRelay::instance() {
  // Never deleted: the refresh thread may fire until the core has stopped,
  // which is after the GUI's objects are gone.
  static CollectionRelay* relay = new CollectionRelay;
  return relay;
}

CollectionRelay::CollectionRelay() {
  registerListMetaTypes();
  connection_ = core2::collections_manager::instance().connect_collection_updated(
      [this](core2::cached_collection_base* collection, bool recentered) {
        handOverToGui([&] { Q_EMIT collectionUpdated(collection, recentered); });
      });
}

CollectionRelay::~CollectionRelay() { connection_.disconnect(); }

int CollectionRelay::subscriberCount() const {
  return receivers(SIGNAL(collectionUpdated(core2::cached_collection_base*, bool)));
}
