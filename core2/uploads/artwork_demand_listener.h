// core2::artwork_demand_listener: the artworks that the web features and a
// sync merge ask of the artwork service above them (the artwork manager):
// the songs just uploaded or received (background demand, sent as one
// batch when flushed) and a song just identified (urgent demand).
//
// The core facade hands the artwork manager in (slot().set) before the
// core starts and takes it back at exit; until then a call logs and does
// nothing.
//
// Threads: called from any thread, with no lock held.
#ifndef HARMOVANTA_CORE2_UPLOADS_ARTWORK_DEMAND_LISTENER_H_
#define HARMOVANTA_CORE2_UPLOADS_ARTWORK_DEMAND_LISTENER_H_

#include <string>

#include "utils/listener_slot.h"

namespace core2 {

class song;

class artwork_demand_listener {
 public:
  virtual ~artwork_demand_listener() = default;
  // Background demand for one song, by its server id.
  virtual void queue_artwork_request(const std::string& server_id) = 0;
  // Sends the pending background demand now, tagged with `db_id`.
  virtual void flush_artwork_requests(int db_id) = 0;
  // Urgent demand for one song (only its id and server id are read).
  virtual void fetch_artwork(const song& row, int db_id) = 0;

  static listener_slot<artwork_demand_listener>& slot() {
    return process_wide_slot<artwork_demand_listener>();
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_ARTWORK_DEMAND_LISTENER_H_
