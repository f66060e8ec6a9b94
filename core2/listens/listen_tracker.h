// core2::listen_tracker: hands the player's listens to the library and
// sends them to the web service in bursts.
//
// Each listen becomes an add_listen_command on the async queue; every tenth
// listen (counted from the rows already stored when the tracker was made)
// also queues an upload_listens_command, which sends every stored listen.
// The time-zone offset stored with each listen is taken once, when the
// tracker is made, from the local time's offset to UTC (daylight saving
// included).
//
// Threads: the program's tracker (`instance`) is made and used on the
// player's command thread only; a tracker is not safe for concurrent use.
#ifndef HARMOVANTA_CORE2_LISTENS_LISTEN_TRACKER_H_
#define HARMOVANTA_CORE2_LISTENS_LISTEN_TRACKER_H_

#include <ctime>
#include <string>

namespace core2 {

class async_queue;

class listen_tracker {
 public:
  // Listens between two uploads.
  static constexpr int upload_every = 10;

  // The program's tracker on the process-wide queue and the library
  // (database id 0), made by the first call.
  static listen_tracker& instance();

  // Counts the rows of "song_listens" of database `db_id` on this thread's
  // connection (0 when the query gives nothing).
  listen_tracker(async_queue& queue, int db_id);

  listen_tracker(const listen_tracker&) = delete;
  listen_tracker& operator=(const listen_tracker&) = delete;

  // Queues the listen, and an upload when it is the tenth since the last
  // one. A listen without a server id (a song the service never saw) is
  // neither stored nor counted.
  void add_listen(const std::string& server_id, int end_time, const std::string& source,
                  const std::string& action, const std::string& mode);

  // Listens since the last upload was queued.
  int counter() const { return _counter; }
  // Minutes east of UTC.
  int time_zone() const { return _time_zone; }

  // The local offset to UTC in whole minutes at `now`, east positive.
  static int time_zone_at(std::time_t now);

 private:
  async_queue& _queue;
  const int _db_id;
  int _counter = 0;
  const int _time_zone;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_LISTEN_TRACKER_H_
