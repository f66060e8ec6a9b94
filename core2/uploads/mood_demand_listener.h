// core2::mood_demand_listener: the mood relations that the upload of the
// library's songs asks of the mood service above it (the mood manager)
// once the web service knows the songs.
//
// The core facade hands the mood manager in (slot().set) before the core
// starts and takes it back at exit; until then a call logs and does
// nothing.
//
// Threads: called on a communication worker or the async queue's worker,
// with no lock held.
#ifndef HARMOVANTA_CORE2_UPLOADS_MOOD_DEMAND_LISTENER_H_
#define HARMOVANTA_CORE2_UPLOADS_MOOD_DEMAND_LISTENER_H_

#include "utils/listener_slot.h"

namespace core2 {

class mood_demand_listener {
 public:
  virtual ~mood_demand_listener() = default;
  // Asks the mood relations of every library song the service knows,
  // without a completion of the caller. Each reply replaces the whole map,
  // so demands made while one is under way are answered together by one
  // more request once it has ended, with the songs known by then.
  virtual void request_library_mood_map() = 0;

  static listener_slot<mood_demand_listener>& slot() {
    return process_wide_slot<mood_demand_listener>();
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_MOOD_DEMAND_LISTENER_H_
