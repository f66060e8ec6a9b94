// core2::listens_in_flight: the stored listens that an upload has sent and
// that are not settled yet: neither answered with an error or not at all,
// nor, once the service took them, deleted. An upload claims the rows it
// sends and skips rows another upload holds, so two uploads that overlap
// never send the same listen twice.
//
// Threads: any thread; one process-wide mutex guards the set.
#ifndef HARMOVANTA_CORE2_LISTENS_LISTENS_IN_FLIGHT_H_
#define HARMOVANTA_CORE2_LISTENS_LISTENS_IN_FLIGHT_H_

#include <cstdint>
#include <vector>

namespace core2 {

class listens_in_flight {
 public:
  // Of `listen_ids` (rows of database `db_id`), claims those no upload
  // holds and answers them, in the given order.
  static std::vector<std::int64_t> claim(int db_id, const std::vector<std::int64_t>& listen_ids);
  // Lets the rows go: a later upload may send those still stored.
  static void release(int db_id, const std::vector<std::int64_t>& listen_ids);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_LISTENS_IN_FLIGHT_H_
