// Bounds on how long a request may hold one of the stand-in's workers
// (civetweb's threads, one a connection) with its body. civetweb bounds the
// headers as a whole (request_timeout_ms) but a body only piece by piece: a
// client that trickles a byte now and then keeps its worker as long as it
// likes, and civetweb reads and throws away what is left of a refused body
// for as long as the client sends it. Many clients that each stay within
// the limit would still take every worker for that long: while more than
// a few readings wait at once, the oldest is ended much sooner.
//
//   request_deadlines deadlines(16, std::chrono::milliseconds(250));  // one per server
//   {
//     request_deadlines::reading r(deadlines, conn, std::chrono::seconds(5));
//     ... mg_read(conn, ...) ...
//     if (r.expired()) return 408;  // cut: nothing can be written any more
//   }
//   ... a refusal written before the body was read ...
//   end_connection(conn);
//
// Threads: `request_deadlines` watches the limits on a thread of its own;
// readings begin and end on any thread (each on its connection's worker).
// `end_connection` runs on the connection's worker.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_
#define HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

struct mg_connection;

namespace stand_in {

// Ends the connection of the request being served at once: what was
// written reaches the client, and civetweb reads nothing more of it (the
// rest of a refused body is not taken in). Nothing more can be written.
void end_connection(mg_connection* conn);

class request_deadlines {
 public:
  // While more than `crowd` readings wait at once, the one whose limit
  // comes first is ended as soon as it has waited `crowd_limit`: clients
  // that send slowly enough to take many workers get no more than that.
  request_deadlines(std::size_t crowd, std::chrono::milliseconds crowd_limit);
  ~request_deadlines();
  request_deadlines(const request_deadlines&) = delete;
  request_deadlines& operator=(const request_deadlines&) = delete;

  // While it lives, its connection is ended (end_connection) once `limit`
  // has passed: a read that waits returns, and so does every later one.
  class reading {
   public:
    reading(request_deadlines& deadlines, mg_connection* conn, std::chrono::milliseconds limit);
    ~reading();
    reading(const reading&) = delete;
    reading& operator=(const reading&) = delete;
    // Whether the limit passed and the connection was ended.
    bool expired();

   private:
    friend class request_deadlines;
    request_deadlines& _deadlines;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _limit;
    int _local_port;
    std::string _remote_ip;
    int _remote_port;
    bool _expired = false;  // guarded by _deadlines._lock
    std::list<reading*>::iterator _place;
  };

 private:
  void watch();

  const std::size_t _crowd;
  const std::chrono::milliseconds _crowd_limit;
  std::mutex _lock;
  std::condition_variable _changed;
  // In the order their limits pass. Guarded by _lock.
  std::list<reading*> _readings;
  bool _stopping = false;  // guarded by _lock
  std::thread _thread;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_
