// stand_in::control_listener: the channel through which the web stand-in
// asks the rendezvous stand-in, in another process, who of an account is
// online and opens the sessions that the servers introduce with their
// PONGs. So the two stand-ins act as one service: the devices that ping the
// rendezvous servers are the online peers that "get_account_online_peers"
// reports, with the addresses the servers saw.
//
// TCP on 127.0.0.1 only (whatever address the servers listen on), one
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
// A request is bounded: at most 64 KiB and 1000 devices, read within 2 s.
//
// Threads: one thread of its own, which answers one connection at a time;
// `stop` (or the destructor) returns once it has ended.
#ifndef HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_
#define HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_

#include <cstdint>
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

  // Listens on 127.0.0.1:`port` (0 picks a free one); false when it cannot.
  bool start(uint16_t port);
  void stop();
  uint16_t port() const { return _port; }

 private:
  void run();
  void serve(int connection);

  rendezvous_server& _server;
  int _listen = -1;
  int _wake[2] = {-1, -1};
  uint16_t _port = 0;
  std::thread _thread;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_RENDEZVOUS_CONTROL_CHANNEL_H_
