#include "control_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <picojson.h>

#include "utils/json_text.h"
#include "web_peers.h"

namespace stand_in {

namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr size_t kMaxDevices = 1000;
constexpr std::chrono::milliseconds kReadTime{2000};

std::string error_line(const std::string& why) {
  picojson::object o;
  o["error"] = picojson::value(why);
  return picojson::value(o).serialize();
}

picojson::value number(double n) { return picojson::value(n); }

// Sends the whole text; false when the peer went away.
bool send_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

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

bool control_listener::start(uint16_t port) {
  _listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listen < 0) return false;
  int yes = 1;
  setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(_listen, 16) != 0 ||
      getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe(_wake) != 0) {
    stop();
    return false;
  }
  _port = ntohs(address.sin_port);
  _thread = std::thread([this] { run(); });
  return true;
}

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
}

void control_listener::run() {
  pollfd fds[2] = {{_listen, POLLIN, 0}, {_wake[0], POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int connection = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection);
    close(connection);
  }
}

void control_listener::serve(int connection) {
  const auto limit = std::chrono::steady_clock::now() + kReadTime;
  std::string request;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{connection, POLLIN, 0}, {_wake[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    if (fds[1].revents != 0) return;  // stopping: the run loop sees it too
    char buffer[4096];
    ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;  // the request ends with the sender's half-close
    request.append(buffer, static_cast<size_t>(n));
    if (request.size() > kMaxRequest) {
      send_all(connection, error_line("request too long") + "\n");
      return;
    }
    if (request.find('\n') != std::string::npos) break;
  }
  request = request.substr(0, request.find('\n'));
  send_all(connection, answer_control_request(_server, request) + "\n");
}

}  // namespace stand_in
