/*
 * Keeps one process-wide set of database id and listen id pairs under a mutex; claim adds pairs
 * and release erases them. With the database id in the key, equal row ids of two databases don't
 * collide.
 */
#include "listens/listens_in_flight.h"

#include <mutex>
#include <set>
#include <utility>

namespace core2 {
namespace {

std::mutex& in_flight_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::pair<int, std::int64_t>>& in_flight() {
  static std::set<std::pair<int, std::int64_t>> rows;
  return rows;
}

}  // namespace

std::vector<std::int64_t> listens_in_flight::claim(int db_id,
                                                   const std::vector<std::int64_t>& listen_ids) {
  std::vector<std::int64_t> claimed;
  claimed.reserve(listen_ids.size());
  std::lock_guard<std::mutex> lock(in_flight_mutex());
  for (std::int64_t id : listen_ids) {
    // second is false for a pair already held, and for an id repeated within listen_ids, so
    // neither is handed out again.
    if (in_flight().insert(std::make_pair(db_id, id)).second) claimed.push_back(id);
  }
  return claimed;
}

void listens_in_flight::release(int db_id, const std::vector<std::int64_t>& listen_ids) {
  std::lock_guard<std::mutex> lock(in_flight_mutex());
  for (std::int64_t id : listen_ids) in_flight().erase(std::make_pair(db_id, id));
}

}  // namespace core2
