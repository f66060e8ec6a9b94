// stand_in::rendezvous_server: our own stand-in for the rendezvous servers
// that peer-to-peer devices ping, for development and tests. It listens on
// two UDP ports of 127.0.0.1 (the two "servers"), and
//
//   - answers every PING with a PING RSP from the port that got it: the
//     address and port the PING came from, the sender's hole-punch id, and
//     the other port as the alternate server;
//   - keeps the registry of hole-punch ids with their public and local
//     addresses, private port, last-seen time and the interval of their
//     pings; an id not seen for the online window is forgotten, and a full
//     registry takes no new id (its PINGs are still answered), so a flood
//     of made-up ids cannot grow it;
//   - counts a device online while its pings come: once it has been silent
//     for one and a half of its ping intervals and a second (a device that
//     quit, or lost its network), it is no longer online, though it stays
//     in the registry for the online window (a late PING brings it back);
//   - opens sessions: a fresh 32-character session id, and a PONG queued
//     for each device of the session naming the other side, sent after that
//     device's next PING RSP and again after its next two, since a datagram
//     may be lost on the way and nothing tells us it arrived (a device
//     ignores a PONG for a session it has). A peer asked for something also
//     gets its PONG at once, at the address its last PING came from (its
//     router lets the servers' answers in), so that a session opens without
//     waiting up to a ping interval; the requester, who learns the peers'
//     addresses from the web reply and opens its side of the session with
//     that reply, gets its PONG with its next ping only, when its own
//     session exists (a PONG before it would open a second side there).
//
// Test modes: fake-symmetric (the second port reports the public port + 1,
// as a symmetric NAT would look) and drop-all (nothing is answered).
//
// Threads: one receive thread of its own; every member function may be
// called from any thread. `stop` (or the destructor) returns once the
// thread has ended.
#ifndef HARMOVANTA_SERVER_RENDEZVOUS_RENDEZVOUS_SERVER_H_
#define HARMOVANTA_SERVER_RENDEZVOUS_RENDEZVOUS_SERVER_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stand_in {

struct rendezvous_options {
  // The two ports to listen on; 0 picks a free one.
  uint16_t port1 = 0;
  uint16_t port2 = 0;
  bool fake_symmetric = false;
  bool drop_all = false;
  // Send a peer's PONG at once to its last address as well as after its
  // next PING RSPs (off: only with the PINGs).
  bool pong_peers_at_once = true;
  // The address to listen on (network order); 0 is 127.0.0.1. A scenario
  // in network namespaces gives the WAN address it plays the servers on.
  uint32_t bind_ip = 0;
  // Devices seen within this time are online; older ones are forgotten.
  std::chrono::milliseconds online_window{30000};
  // The most devices the registry holds.
  size_t max_devices = 4096;
};

// One device as the servers last saw it. Addresses in network order, ports
// in host order.
struct rendezvous_peer {
  std::string id;  // the 32-byte hole-punch id
  uint32_t public_ip = 0;
  uint16_t public_port = 0;
  std::array<uint32_t, 4> local_ips{};
  uint16_t private_port = 0;
  std::chrono::steady_clock::time_point last_seen;
  // The longer of the times between its last three PINGs (the library's
  // 7 s until they are known): a device pings the second server a moment
  // after the first (its NAT check), and that one short gap must not make
  // its regular silence look like a departure.
  std::chrono::steady_clock::duration ping_interval = std::chrono::seconds(7);
  // The time between its last two PINGs.
  std::chrono::steady_clock::duration last_gap = std::chrono::seconds(7);
};

struct rendezvous_session {
  std::string id;                      // 32 characters
  std::vector<rendezvous_peer> peers;  // the online peers it introduces
};

class rendezvous_server {
 public:
  // Devices seen within this time are online (unless the options say
  // otherwise).
  static constexpr std::chrono::seconds online_window{30};
  // The most PONGs queued for one device.
  static constexpr size_t max_pongs_per_device = 16;

  explicit rendezvous_server(rendezvous_options options = {});
  ~rendezvous_server();
  rendezvous_server(const rendezvous_server&) = delete;
  rendezvous_server& operator=(const rendezvous_server&) = delete;

  // Binds both ports and starts the receive thread; false when a port could
  // not be bound.
  bool start();
  void stop();
  uint16_t port1() const { return _ports[0]; }
  // The address both ports listen on (network order).
  uint32_t ip() const;
  uint16_t port2() const { return _ports[1]; }

  void set_drop_all(bool on) { _drop_all = on; }
  void set_fake_symmetric(bool on) { _fake_symmetric = on; }

  std::optional<rendezvous_peer> find(const std::string& id) const;
  // Pings answered, and datagrams read (answered, dropped or ignored).
  size_t pings_received() const { return _pings; }
  size_t datagrams_received() const { return _datagrams; }
  // Devices in the registry, and PINGs of new ids refused because it was
  // full.
  size_t registry_size() const;
  size_t refused() const { return _refused; }
  // Sessions opened (open_session calls).
  size_t sessions_opened() const { return _sessions_opened; }

  // Whether a device last seen so is online at `now`: seen within the
  // online window, and silent for less than one and a half of its ping
  // intervals and a second.
  bool is_online(const rendezvous_peer& peer, std::chrono::steady_clock::time_point now) const;
  // The online devices among `peer_ids` (every online device but the
  // requester when the list is empty).
  std::vector<rendezvous_peer> online(const std::string& requester_id,
                                      const std::vector<std::string>& peer_ids = {}) const;
  // Opens a session between `requester_id` and every online device among
  // `peer_ids` (every other online device when the list is empty): each
  // gets a PONG naming the other side. The requester's PONGs name each
  // peer and go with its next PINGs; each peer's names the requester and
  // goes at once too.
  rendezvous_session open_session(const std::string& requester_id,
                                  const std::vector<std::string>& peer_ids = {});
  // Sends `data` as it is from port 1 or 2 (`index` 0 or 1) to
  // 127.0.0.1:`port`: tests forge what a server may send.
  void send_raw(int index, uint16_t port, const void* data, size_t length);
  // Queues one PONG for device `to` that names device `about`, to go with
  // its next PINGs; with `at_once` (and the option on) it also goes now to
  // the address of `to`'s last PING.
  void queue_pong(const std::string& to, const std::string& session_id,
                  const rendezvous_peer& about, bool at_once = false);

 private:
  // Times a queued PONG is sent, with consecutive PINGs of its device.
  static constexpr unsigned pong_sends = 3;
  struct queued_pong {
    std::string session_id;
    rendezvous_peer about;
    unsigned sends_left = pong_sends;
    std::chrono::steady_clock::time_point queued;
  };
  struct last_address {
    int socket_index = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
  };

  void run();
  void on_datagram(int index, const unsigned char* data, size_t length, uint32_t ip, uint16_t port);
  void send_pong(int index, uint32_t ip, uint16_t port, const std::string& session_id,
                 const rendezvous_peer& about);
  std::string new_session_id();
  // Queues a PONG for `key` (a padded id); under `_lock`.
  void queue_locked(const std::string& key, const std::string& session_id,
                    const rendezvous_peer& about);
  // Forgets the devices and PONGs older than the online window (at most
  // once a second); under `_lock`.
  void expire(std::chrono::steady_clock::time_point now);

  rendezvous_options _options;
  std::atomic<bool> _drop_all;
  std::atomic<bool> _fake_symmetric;
  std::atomic<size_t> _pings{0};
  std::atomic<size_t> _datagrams{0};
  std::atomic<size_t> _refused{0};
  std::atomic<size_t> _sessions_opened{0};
  int _sockets[2] = {-1, -1};
  int _wake[2] = {-1, -1};
  uint16_t _ports[2] = {0, 0};
  std::thread _thread;

  mutable std::mutex _lock;  // guards the maps and the session counter
  std::map<std::string, rendezvous_peer> _registry;
  std::map<std::string, last_address> _addresses;
  std::map<std::string, std::vector<queued_pong>> _pongs;
  unsigned _sessions = 0;
  std::chrono::steady_clock::time_point _last_expiry;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_RENDEZVOUS_RENDEZVOUS_SERVER_H_
