/*
 * Answers questions about online devices over a Unix-domain stream socket, one JSON line in and
 * one out. start() claims the path, restricts the socket file and starts a thread; run() on that
 * thread polls the listening socket, a wake pipe and the open connections. Bytes gather in a
 * connection until a request is complete, then answer_control_request() checks it and asks
 * online_peers(), and the connection turns from reading to writing. stop() wakes the thread
 * through the pipe and joins it before closing the descriptors.
 */
#include "control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <vector>

#include <picojson.h>

#include "utils/json_text.h"
#include "web_peers.h"

namespace stand_in {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr size_t kMaxRequest = 64 * 1024;
constexpr size_t kMaxDevices = 1000;
// A connection brings its request and takes its answer within this time;
// the web stand-in sends its line as soon as it has connected.
constexpr std::chrono::milliseconds kConnectionTime{1000};
// Connections open at once; a new one beyond them ends the oldest.
constexpr size_t kMostConnections = 32;

std::string error_line(const std::string& why) {
  picojson::object o;
  o["error"] = picojson::value(why);
  return picojson::value(o).serialize();
}

picojson::value number(double n) { return picojson::value(n); }

// Whether the process at the other end of `fd` runs as this process's
// user.
bool same_user(int fd) {
  ucred peer{};
  // getsockopt writes back the size it filled in; a shorter answer would leave the uid at the zero
  // set above, which is root's.
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == geteuid();
}

// The path needs room for a closing zero byte, which the cleared address supplies: with a 108-byte
// sun_path, 107 bytes fit and 108 are refused.
bool unix_address(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// One connection being served: its request as it arrives, then its answer
// as it leaves. Closes its socket when it goes.
struct connection {
  // The limit is set once and progress does not extend it, so sending a byte at a time cannot keep
  // a connection open.
  explicit connection(int socket) : fd(socket), limit(clock_type::now() + kConnectionTime) {}
  ~connection() { close(fd); }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // A non-empty answer is what switches a connection from reading to writing; run() ends each
  // answer with a line end, so none is empty.
  bool answering() const { return !answer.empty(); }

  const int fd;
  const clock_type::time_point limit;
  std::string request;
  std::string answer;
  size_t sent = 0;
};

}  // namespace

// Checks the whole request before asking online_peers(), so a refused one opens no session. A
// missing "initiate" counts as false, and one bad entry in "devices" refuses the entire list.
std::string answer_control_request(rendezvous_server& server, const std::string& request) {
  picojson::value v;
  if (!core2::parse_json(request, v) || !v.is<picojson::object>())
    return error_line("a JSON object expected");
  const picojson::object& o = v.get<picojson::object>();
  auto requester = o.find("requester");
  auto initiate = o.find("initiate");
  auto devices = o.find("devices");
  if (requester == o.end() || !requester->second.is<std::string>() ||
      requester->second.get<std::string>().empty())
    return error_line("\"requester\" must be a user id");
  if (initiate != o.end() && !initiate->second.is<bool>())
    return error_line("\"initiate\" must be true or false");
  if (devices == o.end() || !devices->second.is<picojson::array>())
    return error_line("\"devices\" must be an array of user ids");
  const picojson::array& listed = devices->second.get<picojson::array>();
  if (listed.size() > kMaxDevices) return error_line("too many devices");
  std::vector<std::string> ids;
  for (const picojson::value& id : listed) {
    if (!id.is<std::string>() || id.get<std::string>().empty())
      return error_line("\"devices\" must be an array of user ids");
    ids.push_back(id.get<std::string>());
  }

  online_peers_reply reply;
  // An empty list would mean every online device to online_peers: an
  // account without another device has no peer.
  if (!ids.empty())
    reply = online_peers(server, requester->second.get<std::string>(),
                         initiate != o.end() && initiate->second.get<bool>(), ids);
  picojson::array peers;
  for (const web_peer& peer : reply.peers) {
    picojson::object p;
    p["userId"] = picojson::value(peer.user_id);
    p["publicPort"] = number(peer.public_port);
    p["privatePort"] = number(peer.private_port);
    p["publicAddress"] = number(peer.public_address);
    picojson::array privates;
    for (uint32_t address : peer.private_addresses) privates.push_back(number(address));
    p["privateAddresses"] = picojson::value(privates);
    peers.push_back(picojson::value(p));
  }
  picojson::object out;
  out["p2pSessionId"] = picojson::value(reply.p2p_session_id);
  out["peers"] = picojson::value(peers);
  return picojson::value(out).serialize();
}

control_listener::control_listener(rendezvous_server& server) : _server(server) {}

control_listener::~control_listener() { stop(); }

bool control_listener::start(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!unix_address(path, &address)) {
    *error = "the control socket's path must have 1 to " +
             std::to_string(sizeof address.sun_path - 1) + " bytes: " + path;
    return false;
  }
  struct stat there {};
  if (lstat(path.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) {
      *error = path + " exists and is not a socket";
      return false;
    }
    // A socket of a stand-in that still runs is left to it; one that no
    // stand-in listens on any more is replaced.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool taken =
        probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (taken) {
      *error = "another rendezvous stand-in listens on " + path;
      return false;
    }
    unlink(path.c_str());
  }
  _listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (_listen < 0 || bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "cannot make the control socket " + path + ": " + std::strerror(errno);
    stop();
    return false;
  }
  // Set only now that bind() has made the file: after a failed bind, stop() finds an empty path
  // and leaves the file system alone.
  _path = path;
  // Its owner alone may connect; it takes no connection before listen().
  if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || lstat(path.c_str(), &there) != 0 ||
      listen(_listen, 64) != 0 || pipe2(_wake, O_CLOEXEC) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    _device = there.st_dev;
    _inode = there.st_ino;
    stop();
    return false;
  }
  _device = there.st_dev;
  _inode = there.st_ino;
  // Last step: run() reads _listen and _wake without a lock, so both must be final before the
  // thread exists.
  _thread = std::thread([this] { run(); });
  return true;
}

// May be called again, or after a failed start(): closed descriptors become -1 and the path is
// cleared. The join comes first because run() still polls these descriptors.
void control_listener::stop() {
  if (_thread.joinable()) {
    char byte = 0;
    (void)!write(_wake[1], &byte, 1);
    _thread.join();
  }
  for (int* fd : {&_listen, &_wake[0], &_wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // The socket file goes unless another listener has taken its path since.
  struct stat there {};
  if (!_path.empty() && lstat(_path.c_str(), &there) == 0 && there.st_dev == _device &&
      there.st_ino == _inode)
    unlink(_path.c_str());
  _path.clear();
}

void control_listener::run() {
  std::list<connection> open;
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = clock_type::now();
    open.remove_if([now](const connection& c) { return c.limit <= now; });
    auto next = now + kConnectionTime;
    // Slots 0 and 1 are fixed; connection k of the list, counted from 0, gets slot k + 2, which
    // the serving loop below relies on.
    fds.assign({{_listen, POLLIN, 0}, {_wake[0], POLLIN, 0}});
    for (const connection& c : open) {
      fds.push_back({c.fd, static_cast<short>(c.answering() ? POLLOUT : POLLIN), 0});
      next = std::min(next, c.limit);
    }
    // The cast drops fractions: with 0.4 ms left it gives 0, and the added 1 makes poll() sleep
    // instead of spinning until the limit passes.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
    if (poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1) < 0) continue;
    if (fds[1].revents != 0) return;

    size_t index = 2;
    // The list has not changed since poll(), and index advances on erase as well, so each
    // connection meets its own slot. New ones are accepted only after this loop.
    for (auto it = open.begin(); it != open.end(); ++index) {
      connection& c = *it;
      bool done = (fds[index].revents & (POLLERR | POLLNVAL)) != 0;
      if (!done && !c.answering() && (fds[index].revents & (POLLIN | POLLHUP)) != 0) {
        char buffer[4096];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) c.request.append(buffer, static_cast<size_t>(n));
        // Without a line end this is npos, and substr(0, npos) below then takes the whole text of
        // a half-closed sender.
        const size_t end = c.request.find('\n');
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          done = true;
        } else if (c.request.size() > kMaxRequest) {
          c.answer = error_line("request too long") + "\n";
        } else if (end != std::string::npos || (n == 0 && !c.request.empty())) {
          // A line, or all the sender sent before its half-close.
          c.answer = answer_control_request(_server, c.request.substr(0, end)) + "\n";
        } else if (n == 0) {
          done = true;
        }
      } else if (!done && c.answering() && (fds[index].revents & (POLLOUT | POLLHUP)) != 0) {
        const ssize_t n =
            send(c.fd, c.answer.data() + c.sent, c.answer.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        // A partial send continues at c.sent on a later turn; once all is sent, erasing the
        // connection closes the socket, and the client sees the end.
        done = c.sent == c.answer.size() || (n < 0 && errno != EAGAIN && errno != EINTR);
      }
      it = done ? open.erase(it) : std::next(it);
    }

    if ((fds[0].revents & POLLIN) == 0) continue;
    for (;;) {
      // The listening socket is non-blocking, so this loop drains the waiting connections and ends
      // when accept4 has none. Accepted sockets do not inherit that flag on Linux and get it here.
      const int fd = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      // New connections go to the back, so the front is the oldest: with 32 open, the 33rd ends
      // it, even in the middle of its answer.
      if (open.size() >= kMostConnections) open.pop_front();
      open.emplace_back(fd);
    }
  }
}

}  // namespace stand_in
