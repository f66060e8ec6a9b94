// stand_in::control_listener: the channel through which the web stand-in
// asks the rendezvous stand-in, in another process, who of an account is
// online and opens the sessions that the servers introduce with their
// PONGs. So the two stand-ins act as one service: the devices that ping the
// rendezvous servers are the online peers that "get_account_online_peers"
// reports, with the addresses the servers saw.
//
// A Unix-domain stream socket at a path the caller chooses, which only the
// user who runs the stand-ins may use: the socket file is readable and
// writable by its owner alone, and a connection from a process of another
// user is closed unread (its peer credentials), so no other program on
// the machine can open sessions for any ids or hold the channel. One
// request per connection, each a line of JSON:
//
//   -> {"requester": "<user id>", "initiate": true|false,
//       "devices": ["<user id>", ...]}          the account's other devices
//   <- {"p2pSessionId": "<32 hex>" or "", "peers": [{"userId",
//       "publicPort", "privatePort", "publicAddress",
//       "privateAddresses"}, ...]}              in the web reply's forms
//   <- {"error": "<why>"}                       for a request it refuses
//
// Only devices named in "devices" are ever reported; an empty list is
// answered with no peer. With "initiate" a session is opened between the
// requester and those online devices (rendezvous_server::open_session).
// A request is bounded: at most 64 KiB and 1000 devices. Connections are
// served side by side: each must bring its request and take its answer
// within 1 s of being accepted (the web stand-in sends its line at once),
// and of more than 32 open at once the oldest is ended, so connections
// that say nothing hold no request behind them.
//
//   stand_in::control_listener control(server);
//   std::string error;
//   if (!control.start("/run/user/1000/rendezvous.control", &error)) ...
//
// Threads: one thread of its own serves every connection; `stop` (or the
// destructor) returns once it has ended.
#ifndef HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_
#define HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_

#include <sys/types.h>

#include <string>
#include <thread>

#include "rendezvous_server.h"

namespace stand_in {

// The answer line (without its line end) to one request line.
std::string answer_control_request(rendezvous_server& server, const std::string& request);

class control_listener {
 public:
  explicit control_listener(rendezvous_server& server);
  ~control_listener();
  control_listener(const control_listener&) = delete;
  control_listener& operator=(const control_listener&) = delete;

  // Listens at `path`. A socket left there by a stand-in that has ended is
  // replaced; false (and why in `error`) when the path is too long, is
  // something else than a socket, or a running stand-in listens there.
  bool start(const std::string& path, std::string* error);
  // Stops serving and removes the socket file.
  void stop();
  const std::string& path() const { return _path; }

 private:
  void run();

  rendezvous_server& _server;
  std::string _path;
  // The socket file this listener made (removed at stop only if it is
  // still that one).
  dev_t _device = 0;
  ino_t _inode = 0;
  int _listen = -1;
  int _wake[2] = {-1, -1};
  std::thread _thread;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_
