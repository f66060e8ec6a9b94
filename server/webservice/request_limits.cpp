#include "request_limits.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "utils/connection_socket.h"

namespace stand_in {
namespace {

using clock_type = std::chrono::steady_clock;

int connection_of(int local_port, const char* remote_ip, int remote_port) {
  return connection_socket_find(static_cast<std::uint16_t>(local_port), remote_ip, remote_port);
}

// The bytes the kernel has received on the connection (in order, as the
// client sent them), whether or not its reader has taken them yet.
bool bytes_received(int fd, std::uint64_t* bytes) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
    return false;
  *bytes = info.tcpi_bytes_received;
  return true;
}

using connection_key = std::pair<std::uint32_t, int>;  // client address (network order), port

int note_connection(int fd, std::uint32_t ip, int port, void* found) {
  static_cast<std::map<connection_key, int>*>(found)->emplace(connection_key(ip, port), fd);
  return 1;
}

}  // namespace

void end_connection(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  const int fd = connection_of(info->server_port, info->remote_addr, info->remote_port);
  if (fd >= 0) connection_socket_cut(fd);
}

request_deadlines::request_deadlines(limits bounds)
    : _limits(bounds), _thread([this] { watch(); }) {}

request_deadlines::~request_deadlines() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _stopping = true;
  }
  _changed.notify_all();
  _thread.join();
}

request_deadlines::reading::reading(request_deadlines& deadlines, mg_connection* conn)
    : _deadlines(deadlines), _start(clock_type::now()) {
  const mg_request_info* info = mg_get_request_info(conn);
  _local_port = info->server_port;
  _remote_ip = info->remote_addr;
  _remote_port = info->remote_port;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(_deadlines._lock);
    first = _deadlines._readings.empty();
    _place = _deadlines._readings.insert(_deadlines._readings.end(), this);
  }
  // A watcher with readings to look at wakes on its own.
  if (first) _deadlines._changed.notify_all();
}

request_deadlines::reading::~reading() {
  // Taken while the watcher looks at this connection or ends it: the
  // connection (and its descriptor) stays until that is done.
  std::lock_guard<std::mutex> guard(_deadlines._lock);
  if (!_expired) _deadlines._readings.erase(_place);
}

bool request_deadlines::reading::expired() {
  std::lock_guard<std::mutex> guard(_deadlines._lock);
  return _expired;
}

void request_deadlines::watch() {
  std::unique_lock<std::mutex> guard(_lock);
  while (!_stopping) {
    const clock_type::time_point next = look(clock_type::now());
    if (next == clock_type::time_point::max())
      _changed.wait(guard);
    else
      _changed.wait_until(guard, next);
  }
}

void request_deadlines::cut(reading* r) {
  // Under the lock: the reading cannot end, so its connection is still the
  // one its worker serves.
  const int fd = r->_socket >= 0
                     ? r->_socket
                     : connection_of(r->_local_port, r->_remote_ip.c_str(), r->_remote_port);
  if (fd >= 0) connection_socket_cut(fd);
  r->_expired = true;
  _readings.erase(r->_place);
}

clock_type::time_point request_deadlines::look(clock_type::time_point now) {
  // The sockets of the bodies that have been read for a while, found in
  // one walk over the descriptors.
  std::set<int> ports;
  for (reading* r : _readings)
    if (r->_socket == -1 && now - r->_start >= _limits.look_after) ports.insert(r->_local_port);
  std::map<int, std::map<connection_key, int>> sockets;
  for (int port : ports)
    connection_socket_each(static_cast<std::uint16_t>(port), note_connection, &sockets[port]);
  for (reading* r : _readings) {
    if (r->_socket == -1 && ports.count(r->_local_port) != 0) {
      in_addr ip{};
      inet_pton(AF_INET, r->_remote_ip.c_str(), &ip);
      const std::map<connection_key, int>& found = sockets[r->_local_port];
      auto it = found.find(connection_key(ip.s_addr, r->_remote_port));
      r->_socket = it != found.end() ? it->second : -2;
      r->_seen = it != found.end() ? now : r->_start;
      if (r->_socket < 0 || !bytes_received(r->_socket, &r->_base)) r->_base = 0;
    }
    std::uint64_t bytes = 0;
    if (r->_socket >= 0 && bytes_received(r->_socket, &bytes) && bytes > r->_base)
      r->_progress = bytes - r->_base;
  }

  // How far a body is behind a rate with a grace (negative: ahead).
  const auto behind = [now](const reading* r, std::chrono::milliseconds grace, std::size_t rate) {
    const auto earned =
        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(
            static_cast<double>(r->_progress) / static_cast<double>(rate)));
    return now - r->_seen - grace - earned;
  };
  std::vector<reading*> looked;
  for (reading* r : _readings)
    if (r->_socket != -1) looked.push_back(r);
  // Alone: a body far behind the slow rate.
  std::vector<reading*> kept;
  for (reading* r : looked) {
    if (behind(r, _limits.grace, _limits.slow_rate) > clock_type::duration::zero())
      cut(r);
    else
      kept.push_back(r);
  }
  // In a crowd: those behind the crowd's rate, the furthest behind first.
  if (_readings.size() > _limits.crowd) {
    std::vector<std::pair<clock_type::duration, reading*>> late;
    for (reading* r : kept) {
      const clock_type::duration by = behind(r, _limits.crowd_grace, _limits.crowd_rate);
      if (by > clock_type::duration::zero()) late.emplace_back(by, r);
    }
    std::sort(late.begin(), late.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& l : late) {
      if (_readings.size() <= _limits.crowd) break;
      cut(l.second);
      kept.erase(std::find(kept.begin(), kept.end(), l.second));
    }
  }
  // Too many at once: the slowest, whatever their rate.
  if (_readings.size() > _limits.most) {
    std::vector<std::pair<double, reading*>> slowest;
    for (reading* r : kept) {
      const double seconds = std::chrono::duration<double>(now - r->_seen).count();
      if (now - r->_seen >= _limits.crowd_grace)
        slowest.emplace_back(static_cast<double>(r->_progress) / seconds, r);
    }
    std::sort(slowest.begin(), slowest.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& s : slowest) {
      if (_readings.size() <= _limits.most) break;
      cut(s.second);
    }
  }

  clock_type::time_point next = clock_type::time_point::max();
  for (const reading* r : _readings)
    next = std::min(next, r->_socket == -1 ? r->_start + _limits.look_after : now + _limits.scan);
  return next;
}

}  // namespace stand_in
