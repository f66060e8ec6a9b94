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

#include <string>
#include <vector>

#include "utils/listener_slot.h"

namespace core2 {

class mood_demand_listener {
 public:
  virtual ~mood_demand_listener() = default;
  // Asks the mood relations of the songs with these server ids, without a
  // completion of the caller.
  virtual void request_mood_map(const std::vector<std::string>& server_ids) = 0;

  static listener_slot<mood_demand_listener>& slot() {
    return process_wide_slot<mood_demand_listener>();
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_MOOD_DEMAND_LISTENER_H_
