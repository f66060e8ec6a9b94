// Brings the library's collection-updated signal to the GUI thread. The
// core fires it on its collection refresh thread; the one relay's slot only
// emits a Qt signal of this GUI-thread object, so every model connected to
// it receives the update queued on the GUI thread (a model deleted in the
// meantime simply receives nothing). The relay lives to the end of the
// process and subscribes on its first use.
//
// Threads: instance() and connections on the GUI thread; the relay's
// signal may be emitted from any thread.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_COLLECTION_RELAY_H_
#define HARMOVANTA_QTDESKTOP_LISTS_COLLECTION_RELAY_H_

#include <QObject>
#include <boost/signals2/connection.hpp>

#include "music_library/cached_collection.h"

Q_DECLARE_METATYPE(core2::cached_collection_base*)

// Registers the argument types the list code queues between threads; the
// first call does it, later calls nothing.
void registerListMetaTypes();

class CollectionRelay : public QObject {
  Q_OBJECT

 public:
  static CollectionRelay* instance();
  ~CollectionRelay() override;

  // Connections to the relayed signal now: every live model holds one.
  int subscriberCount() const;

 Q_SIGNALS:
  void collectionUpdated(core2::cached_collection_base* collection, bool recentered);

 private:
  CollectionRelay();

  boost::signals2::connection connection_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_COLLECTION_RELAY_H_
