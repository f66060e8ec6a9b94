/*
 * Plays a rendezvous service on two UDP ports: it registers devices that ping, tells them the
 * address they were seen from, and introduces them to each other with PONGs. run() hands datagrams
 * from both sockets to on_datagram(), which updates the registry, answers, and sends the PONGs
 * waiting for that device. open_session() runs on its caller's thread, picks the online peers and
 * queues those PONGs. _lock guards the registry, last addresses and PONG queues; datagrams go out
 * after it is released.
 */
#include "rendezvous_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "p2p_datagrams.h"

namespace stand_in {

namespace {

// The address is in network byte order, the port in host order. Port 0 lets the system choose, so
// the real port is read back into *bound.
int bind_udp(uint32_t ip, uint16_t port, uint16_t* bound) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = ip;
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(address.sin_port);
  return fd;
}

void send_to(int fd, uint32_t ip, uint16_t port, const unsigned char* data, size_t length) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = ip;
  sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::string id_of(const unsigned char* id) {
  return std::string(reinterpret_cast<const char*>(id), P2P_ID_SIZE);
}

// Ids are 32 bytes on the wire: shorter texts are zero-padded.
void copy_id(const std::string& id, unsigned char* out) {
  std::memset(out, 0, P2P_ID_SIZE);
  std::memcpy(out, id.data(), std::min<size_t>(id.size(), P2P_ID_SIZE));
}

// Gives a text id the key form that id_of() takes from a PING: "serving-device" has 14 characters
// and gets 18 zero bytes. Padding a padded id changes nothing, so keys may pass through again.
std::string padded(const std::string& id) {
  unsigned char bytes[P2P_ID_SIZE];
  copy_id(id, bytes);
  return id_of(bytes);
}

}  // namespace

rendezvous_server::rendezvous_server(rendezvous_options options)
    : _options(options), _drop_all(options.drop_all), _fake_symmetric(options.fake_symmetric) {}

rendezvous_server::~rendezvous_server() { stop(); }

// Network byte order. Zero becomes loopback here, because binding to address 0 would listen on
// every interface.
uint32_t rendezvous_server::ip() const {
  return _options.bind_ip != 0 ? _options.bind_ip : htonl(INADDR_LOOPBACK);
}

bool rendezvous_server::start() {
  _sockets[0] = bind_udp(ip(), _options.port1, &_ports[0]);
  _sockets[1] = bind_udp(ip(), _options.port2, &_ports[1]);
  if (_sockets[0] < 0 || _sockets[1] < 0 || pipe(_wake) != 0) {
    stop();
    return false;
  }
  _thread = std::thread([this] { run(); });
  return true;
}

void rendezvous_server::stop() {
  if (_thread.joinable()) {
    char byte = 0;
    (void)!write(_wake[1], &byte, 1);
    _thread.join();
  }
  for (int* fd : {&_sockets[0], &_sockets[1], &_wake[0], &_wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void rendezvous_server::run() {
  pollfd fds[3] = {{_sockets[0], POLLIN, 0}, {_sockets[1], POLLIN, 0}, {_wake[0], POLLIN, 0}};
  for (;;) {
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      unsigned char data[P2P_RECEIVE_BUFFER];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      // Linux may report a datagram and then drop it on a bad checksum; MSG_DONTWAIT keeps the
      // thread from blocking there, where the wake pipe could not reach it.
      ssize_t n = recvfrom(_sockets[i], data, sizeof data, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &size);
      if (n > 0) {
        on_datagram(i, data, static_cast<size_t>(n), from.sin_addr.s_addr, ntohs(from.sin_port));
        ++_datagrams;  // counted once it is handled
      }
    }
  }
}

void rendezvous_server::on_datagram(int index, const unsigned char* data, size_t length,
                                    uint32_t ip, uint16_t port) {
  if (_drop_all) return;
  if (!p2p_is_own_datagram(data, length) || data[3] != P2P_PING) return;
  p2p_ping ping;
  if (!p2p_parse_ping(data, length, &ping)) return;
  ++_pings;

  std::vector<queued_pong> pongs;
  {
    std::lock_guard<std::mutex> guard(_lock);
    const auto now = std::chrono::steady_clock::now();
    expire(now);
    std::string id = id_of(ping.sender_id);
    auto known = _registry.find(id);
    // A full registry turns away only new ids: known devices still refresh their entry, and the
    // refused one still gets its ping answer below.
    if (known == _registry.end() && _registry.size() >= _options.max_devices) {
      ++_refused;
    } else {
      rendezvous_peer& peer = known != _registry.end() ? known->second : _registry[id];
      // A burst (both servers answered at once, a device that pinged
      // again at once) counts as a second's interval at least.
      if (known != _registry.end()) {
        // The interval is the longest of this gap, the one before and 1 s. Gaps of 10 s and then
        // 0.1 s keep it at 10 s; a second 0.1 s brings it to 1 s. last_gap is therefore replaced
        // only after the comparison.
        const std::chrono::steady_clock::duration gap = now - peer.last_seen;
        peer.ping_interval = std::max(
            {gap, peer.last_gap, std::chrono::steady_clock::duration(std::chrono::seconds(1))});
        peer.last_gap = gap;
      }
      peer.id = id;
      peer.public_ip = ip;
      peer.public_port = port;
      std::copy(std::begin(ping.local_ips), std::end(ping.local_ips), peer.local_ips.begin());
      peer.private_port = ping.private_port;
      peer.last_seen = now;
      // The socket index is kept because a NAT may let in only datagrams from the port the device
      // last wrote to.
      _addresses[id] = last_address{index, ip, port};
    }
    auto queued = _pongs.find(id);
    if (queued != _pongs.end()) {
      std::vector<queued_pong>& list = queued->second;
      // Copied before the counts drop, so a PONG on its last send goes out now although the queue
      // forgets it. The copies are sent after the lock is released.
      pongs = list;
      for (queued_pong& pong : list) --pong.sends_left;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [](const queued_pong& pong) { return pong.sends_left == 0; }),
                 list.end());
      if (list.empty()) _pongs.erase(queued);
    }
  }
  // Answered once registered, so a device that has its answer is online.
  p2p_ping_rsp rsp{};
  rsp.public_ip = ip;
  // With the fake flag a device on port 5000 hears 5000 from the first server and 5001 from the
  // second, as behind a symmetric NAT.
  rsp.public_port = static_cast<uint16_t>(index == 1 && _fake_symmetric ? port + 1 : port);
  std::memcpy(rsp.id, ping.sender_id, P2P_ID_SIZE);
  rsp.alternate_ip = this->ip();
  rsp.alternate_port = _ports[1 - index];
  unsigned char reply[P2P_PING_RSP_SIZE];
  p2p_build_ping_rsp(reply, &rsp);
  send_to(_sockets[index], ip, port, reply, sizeof reply);
  for (const queued_pong& pong : pongs) send_pong(index, ip, port, pong.session_id, pong.about);
}

void rendezvous_server::send_pong(int index, uint32_t ip, uint16_t port,
                                  const std::string& session_id, const rendezvous_peer& about) {
  p2p_pong pong{};
  pong.public_ip = about.public_ip;
  std::copy(about.local_ips.begin(), about.local_ips.end(), pong.local_ips);
  pong.public_port = about.public_port;
  pong.private_port = about.private_port;
  copy_id(session_id, pong.session_id);
  copy_id(about.id, pong.peer_id);
  unsigned char datagram[P2P_PONG_SIZE];
  p2p_build_pong(datagram, &pong);
  send_to(_sockets[index], ip, port, datagram, sizeof datagram);
}

void rendezvous_server::send_raw(int index, uint16_t port, const void* data, size_t length) {
  send_to(_sockets[index], htonl(INADDR_LOOPBACK), port, static_cast<const unsigned char*>(data),
          length);
}

// Call with _lock held. It works at most once a second and only on a PING, so stale entries can
// outlast the window; is_online() therefore checks the time itself.
void rendezvous_server::expire(std::chrono::steady_clock::time_point now) {
  if (now - _last_expiry < std::chrono::seconds(1)) return;
  _last_expiry = now;
  const auto window = _options.online_window;
  for (auto it = _registry.begin(); it != _registry.end();) {
    if (now - it->second.last_seen > window) {
      _addresses.erase(it->first);
      it = _registry.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = _pongs.begin(); it != _pongs.end();) {
    std::vector<queued_pong>& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const queued_pong& pong) { return now - pong.queued > window; }),
               list.end());
    it = list.empty() ? _pongs.erase(it) : std::next(it);
  }
}

size_t rendezvous_server::registry_size() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _registry.size();
}

std::optional<rendezvous_peer> rendezvous_server::find(const std::string& id) const {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = _registry.find(padded(id));
  if (it == _registry.end()) return std::nullopt;
  return it->second;
}

std::string rendezvous_server::new_session_id() {
  static const char digits[] = "0123456789abcdef";
  std::random_device seed;
  std::mt19937 random(seed());
  std::string id;
  for (int i = 0; i < P2P_ID_SIZE; ++i) id += digits[random() % 16];
  return id;
}

// Call with _lock held; it is not taken here. A full queue loses its oldest PONG, and about is
// copied, so later address changes do not reach a queued one.
void rendezvous_server::queue_locked(const std::string& key, const std::string& session_id,
                                     const rendezvous_peer& about) {
  std::vector<queued_pong>& list = _pongs[key];
  if (list.size() >= max_pongs_per_device) list.erase(list.begin());
  list.push_back(queued_pong{session_id, about, pong_sends, std::chrono::steady_clock::now()});
}

// The PONG is queued even when it is also sent at once, so later PINGs repeat it in case that
// datagram is lost. The address is copied under the lock and used after it.
void rendezvous_server::queue_pong(const std::string& to, const std::string& session_id,
                                   const rendezvous_peer& about, bool at_once) {
  std::string key = padded(to);
  std::optional<last_address> now;
  {
    std::lock_guard<std::mutex> guard(_lock);
    auto address = _addresses.find(key);
    if (at_once && _options.pong_peers_at_once && address != _addresses.end())
      now = address->second;
    queue_locked(key, session_id, about);
  }
  if (now) send_pong(now->socket_index, now->ip, now->port, session_id, about);
}

bool rendezvous_server::is_online(const rendezvous_peer& peer,
                                  std::chrono::steady_clock::time_point now) const {
  const auto silence = now - peer.last_seen;
  // With a 10 s interval a device is offline after more than 10 * 3 / 2 + 1 = 16 s of silence;
  // with 20 s that limit would be 31 s, and a 30 s window ends it first.
  return silence <= _options.online_window &&
         silence <= peer.ping_interval * 3 / 2 + std::chrono::seconds(1);
}

std::vector<rendezvous_peer> rendezvous_server::online(
    const std::string& requester_id, const std::vector<std::string>& peer_ids) const {
  std::vector<std::string> wanted;
  for (const std::string& id : peer_ids) wanted.push_back(padded(id));
  const std::string requester_key = padded(requester_id);
  const auto now = std::chrono::steady_clock::now();
  std::vector<rendezvous_peer> peers;
  std::lock_guard<std::mutex> guard(_lock);
  for (const auto& [id, peer] : _registry) {
    if (id == requester_key || !is_online(peer, now)) continue;
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), id) == wanted.end()) continue;
    peers.push_back(peer);
  }
  return peers;
}

// find(), online() and queue_pong() each take _lock, so it must not be held here. An unregistered
// requester still gets a session id, but no peers and no PONGs.
rendezvous_session rendezvous_server::open_session(const std::string& requester_id,
                                                   const std::vector<std::string>& peer_ids) {
  rendezvous_session session;
  session.id = new_session_id();
  ++_sessions_opened;
  std::optional<rendezvous_peer> requester = find(requester_id);
  if (!requester) return session;
  session.peers = online(requester_id, peer_ids);
  for (const rendezvous_peer& peer : session.peers) {
    // Each pair makes two PONGs: the peer's may leave at once, the requester's waits for its next
    // PING. Two peers give four queued PONGs.
    queue_pong(peer.id, session.id, *requester, true);
    queue_pong(requester->id, session.id, peer);
  }
  return session;
}

}  // namespace stand_in
