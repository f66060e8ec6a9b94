/*
 * Puts one question to a local Unix stream socket and reads back one answer, each a line of JSON.
 * ask_rendezvous builds the request, connects, sends, half-closes, collects the reply and checks
 * its form. The steps share a deadline fixed at the start, which left_ms turns into the time still
 * left for each wait. The result is filled in only once the whole answer has passed its checks, so
 * on failure the caller's answer keeps what it held and only the error text is set.
 */
#include "rendezvous_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "utils/json_text.h"

namespace stand_in {

namespace {

constexpr std::chrono::milliseconds kTime{2000};
constexpr size_t kMaxAnswer = 1024 * 1024;

// Closes the descriptor on every return path; not copyable, since two owners would close the same
// number twice.
class socket_owner {
 public:
  explicit socket_owner(int fd) : _fd(fd) {}
  ~socket_owner() {
    if (_fd >= 0) close(_fd);
  }
  socket_owner(const socket_owner&) = delete;
  socket_owner& operator=(const socket_owner&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

using clock_type = std::chrono::steady_clock;

// Never negative: poll takes a negative timeout as "wait without end".
int left_ms(clock_type::time_point limit) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - clock_type::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `limit`.
bool wait_for(int fd, short events, clock_type::time_point limit) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, left_ms(limit));
    if (n > 0) return true;
    // A signal only restarts the wait, with the time left worked out afresh. An error or hang-up
    // on the socket also counts as ready, and the send or recv that follows reports it.
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool ask_rendezvous(const std::string& control_path, const std::string& requester, bool initiate,
                    const std::vector<std::string>& devices, rendezvous_answer* answer,
                    std::string* error) {
  const auto limit = clock_type::now() + kTime;
  picojson::object request;
  request["requester"] = picojson::value(requester);
  request["initiate"] = picojson::value(initiate);
  picojson::array ids;
  for (const std::string& id : devices) ids.push_back(picojson::value(id));
  request["devices"] = picojson::value(ids);
  const std::string line = picojson::value(request).serialize() + "\n";

  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the zeroed struct supplies: with a
  // 108-byte sun_path, 107 bytes pass and 108 are refused.
  if (control_path.empty() || control_path.size() >= sizeof to.sun_path) {
    *error =
        "no control socket path of at most " + std::to_string(sizeof to.sun_path - 1) + " bytes";
    return false;
  }
  std::memcpy(to.sun_path, control_path.data(), control_path.size());
  socket_owner fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    *error = "no socket";
    return false;
  }
  // A local connect waits only while the listener's queue of connections
  // is full: at most until the limit.
  const int wait_ms = std::max(1, left_ms(limit));
  // At least 1 ms, because a zero timeval would mean no timeout at all; 1999 ms becomes 1 s and
  // 999000 us.
  const timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0) {
    *error =
        "cannot reach the rendezvous stand-in at " + control_path + ": " + std::strerror(errno);
    return false;
  }
  size_t sent = 0;
  while (sent < line.size()) {
    if (!wait_for(fd.get(), POLLOUT, limit)) break;
    // May take only part of the line, hence the offset. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that could end the process.
    ssize_t n = send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  if (sent < line.size()) {
    *error = "the request could not be sent";
    return false;
  }
  // Tells the peer that the request is complete; the reading side stays open.
  shutdown(fd.get(), SHUT_WR);
  std::string text;
  for (;;) {
    if (!wait_for(fd.get(), POLLIN, limit)) {
      *error = "no answer in time";
      return false;
    }
    char buffer[8192];
    ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // The peer's close ends the answer too, so a last line without a newline is still parsed.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxAnswer) {
      *error = "answer too long";
      return false;
    }
    if (text.find('\n') != std::string::npos) break;
  }
  picojson::value v;
  if (!core2::parse_json(text.substr(0, text.find('\n')), v) || !v.is<picojson::object>()) {
    *error = "no JSON object in the answer";
    return false;
  }
  const picojson::object& o = v.get<picojson::object>();
  auto refused = o.find("error");
  // An "error" member outweighs whatever else the answer holds.
  if (refused != o.end()) {
    *error = refused->second.to_str();
    return false;
  }
  auto session = o.find("p2pSessionId");
  auto peers = o.find("peers");
  if (session == o.end() || !session->second.is<std::string>() || peers == o.end() ||
      !peers->second.is<picojson::array>()) {
    *error = "an answer without \"p2pSessionId\" or \"peers\"";
    return false;
  }
  answer->p2p_session_id = session->second.get<std::string>();
  answer->peers.clear();
  // Entries that are not objects are dropped without failing the call.
  for (const picojson::value& peer : peers->second.get<picojson::array>())
    if (peer.is<picojson::object>()) answer->peers.push_back(peer);
  return true;
}

}  // namespace stand_in
