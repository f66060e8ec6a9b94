// Bounds on how long a request may hold one of the stand-in's workers
// (civetweb's threads, one a connection) with its body. civetweb bounds the
// headers as a whole (request_timeout_ms) but a body only piece by piece: a
// client that trickles a byte now and then keeps its worker as long as it
// likes, and civetweb reads and throws away what is left of a refused body
// for as long as the client sends it.
//
// A body is judged by the rate at which its bytes arrive, not by its age,
// so that a large body on a slow but honest line is taken while a drip is
// not: it is ended once it is further behind than `grace` at
// `slow_rate` (bytes received, counted by the kernel as they come, against
// the time since it was first looked at). While more than `crowd` bodies
// are being read at once, those more than `crowd_grace` behind
// `crowd_rate` are ended as well, the furthest behind first, until no more
// than `crowd` remain; and while more than `most` are, the slowest of them
// are ended whatever their rate, so that the workers left serve other
// calls. A body that arrives at once is never looked at (a look costs a
// walk over the process's descriptors).
//
//   request_deadlines deadlines(request_deadlines::limits{});  // one per server
//   {
//     request_deadlines::reading r(deadlines, conn);
//     ... mg_read(conn, ...) ...
//     if (r.expired()) return 408;  // cut: nothing can be written any more
//   }
//   ... a refusal written before the body was read ...
//   end_connection(conn);
//
// Threads: `request_deadlines` watches the bodies on a thread of its own;
// readings begin and end on any thread (each on its connection's worker).
// `end_connection` runs on the connection's worker.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_
#define HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  struct limits {
    // Alone: a body may fall this far behind the slow rate.
    std::chrono::milliseconds grace{5000};
    std::size_t slow_rate = 1024;  // bytes a second: 8 kbit/s
    // In a crowd of more than `crowd` bodies: this far behind the crowd's
    // rate.
    std::size_t crowd = 16;
    std::chrono::milliseconds crowd_grace{250};
    std::size_t crowd_rate = 2048;  // bytes a second: 16 kbit/s
    // More than this many bodies at once: the slowest go.
    std::size_t most = 48;
    // A body still being read this long after it began is looked at, and
    // those looked at are measured again this often.
    std::chrono::milliseconds look_after{50};
    std::chrono::milliseconds scan{100};
  };

  explicit request_deadlines(limits bounds);
  ~request_deadlines();
  request_deadlines(const request_deadlines&) = delete;
  request_deadlines& operator=(const request_deadlines&) = delete;

  // While it lives, its connection's body is watched, and the connection
  // is ended (end_connection) once the body falls behind: a read that
  // waits returns, and so does every later one.
  class reading {
   public:
    reading(request_deadlines& deadlines, mg_connection* conn);
    ~reading();
    reading(const reading&) = delete;
    reading& operator=(const reading&) = delete;
    // Whether the connection was ended.
    bool expired();

   private:
    friend class request_deadlines;
    request_deadlines& _deadlines;
    const std::chrono::steady_clock::time_point _start;
    int _local_port;
    std::string _remote_ip;
    int _remote_port;
    // Guarded by _deadlines._lock: the connection's socket once looked up
    // (-1: not yet, -2: not found), when it was first measured and the
    // bytes it had received then, and those received since.
    int _socket = -1;
    std::chrono::steady_clock::time_point _seen;
    std::uint64_t _base = 0;
    std::uint64_t _progress = 0;
    bool _expired = false;
    std::list<reading*>::iterator _place;
  };

 private:
  void watch();
  // One look at every body; when to look again. Under _lock.
  std::chrono::steady_clock::time_point look(std::chrono::steady_clock::time_point now);
  // Ends a reading's connection and forgets it. Under _lock.
  void cut(reading* r);

  const limits _limits;
  std::mutex _lock;
  std::condition_variable _changed;
  // Guarded by _lock.
  std::list<reading*> _readings;
  bool _stopping = false;  // guarded by _lock
  std::thread _thread;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_REQUEST_LIMITS_H_
