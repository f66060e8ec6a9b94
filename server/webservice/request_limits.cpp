#include "request_limits.h"

#include <civetweb.h>

#include <algorithm>

#include "utils/connection_socket.h"

namespace stand_in {
namespace {

int connection_of(int local_port, const char* remote_ip, int remote_port) {
  return connection_socket_find(static_cast<std::uint16_t>(local_port), remote_ip, remote_port);
}

}  // namespace

void end_connection(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  const int fd = connection_of(info->server_port, info->remote_addr, info->remote_port);
  if (fd >= 0) connection_socket_cut(fd);
}

request_deadlines::request_deadlines(std::size_t crowd, std::chrono::milliseconds crowd_limit)
    : _crowd(crowd), _crowd_limit(crowd_limit), _thread([this] { watch(); }) {}

request_deadlines::~request_deadlines() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _stopping = true;
  }
  _changed.notify_all();
  _thread.join();
}

request_deadlines::reading::reading(request_deadlines& deadlines, mg_connection* conn,
                                    std::chrono::milliseconds limit)
    : _deadlines(deadlines), _start(std::chrono::steady_clock::now()), _limit(_start + limit) {
  const mg_request_info* info = mg_get_request_info(conn);
  _local_port = info->server_port;
  _remote_ip = info->remote_addr;
  _remote_port = info->remote_port;
  {
    std::lock_guard<std::mutex> guard(_deadlines._lock);
    auto at = _deadlines._readings.end();
    while (at != _deadlines._readings.begin() && (*std::prev(at))->_limit > _limit) --at;
    _place = _deadlines._readings.insert(at, this);
  }
  _deadlines._changed.notify_all();
}

request_deadlines::reading::~reading() {
  // Taken while the watcher ends this connection: the connection (and its
  // descriptor) stays until that is done.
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
    if (_readings.empty()) {
      _changed.wait(guard);
      continue;
    }
    reading* first = _readings.front();
    // A copy: the wait reads the time again once it wakes, when the
    // reading may have ended (its object gone with its worker's frame).
    const std::chrono::steady_clock::time_point limit =
        _readings.size() > _crowd ? std::min(first->_limit, first->_start + _crowd_limit)
                                  : first->_limit;
    if (std::chrono::steady_clock::now() < limit) {
      _changed.wait_until(guard, limit);
      continue;
    }
    // Under the lock: the reading cannot end, so its connection is still
    // the one its worker serves.
    _readings.pop_front();
    first->_expired = true;
    const int fd =
        connection_of(first->_local_port, first->_remote_ip.c_str(), first->_remote_port);
    if (fd >= 0) connection_socket_cut(fd);
  }
}

}  // namespace stand_in
