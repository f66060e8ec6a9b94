// CallbackObject: a relay for a long core job that reports progress and an
// end through plain callbacks taking one int (the importer's progress and
// completion). progress() emits updated(); done() sets the done flag under
// the object's own lock and emits finished(). The int is not used.
//
//   CallbackObject relay;
//   importers.start_importer(id, [&relay](int n) { relay.progress(n); },
//                            [&relay](int, int n) { relay.done(n); });
//
// Threads: progress() and done() run on the thread that completes (the
// importer's); receivers connect with automatic connections, so their slots
// run queued on the object's thread. isDone() may be read from any thread.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_OBJECT_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_OBJECT_H_

#include <QObject>

#include "utils/mutex.h"

class CallbackObject : public QObject {
  Q_OBJECT

 public:
  CallbackObject() : QObject(nullptr) {}

  void done(int) EXCLUDES(lock_);
  void progress(int);
  bool isDone() const EXCLUDES(lock_);

 Q_SIGNALS:
  void finished();
  void updated();

 private:
  mutable core2::mutex lock_;
  bool done_ GUARDED_BY(lock_) = false;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_CALLBACK_OBJECT_H_
