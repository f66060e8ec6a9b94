#include "core_notifier.h"

CoreNotifier* CoreNotifier::instance() {
  // Never deleted: workers may still emit during the exit-time destructors.
  static CoreNotifier* notifier = [] {
    // The song ids cross threads in queued connections.
    qRegisterMetaType<int64_t>("int64_t");
    return new CoreNotifier;
  }();
  return notifier;
}
