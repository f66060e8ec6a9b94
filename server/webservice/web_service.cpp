#include "web_service.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>

#include "rendezvous_link.h"
#include "request_limits.h"
#include "utils/connection_socket.h"
#include "utils/json_text.h"
#include "utils/log_text.h"

namespace stand_in {
namespace {

// JSON bodies: a call of the player is a few kilobytes (a batch of a
// hundred songs); one beyond this is refused (413), unread when its
// Content-Length says so, else as soon as it goes beyond. The test hooks
// take larger seeds.
constexpr std::size_t kMaxJsonBody = 1u << 20;
constexpr std::size_t kMaxHookBody = 16u << 20;
// A request's headers arrive within civetweb's request_timeout_ms; its
// body at a slow but honest rate at least (request_limits.h: the time its
// size needs at 8 kbit/s and 5 s more, and in a crowd of more than 16
// bodies 16 kbit/s and 250 ms), or its connection is ended.
constexpr const char* kHeaderTime = "3000";
// Workers, one a connection: enough that clients which hold theirs for the
// time limits above leave some free (bodies take no more than 48 of them).
constexpr const char* kWorkers = "64";
// Slow senders: while more than kCrowd connections wait for their
// headers (holding a worker or waiting for one), the one that has waited
// longest is ended once it has waited kCrowdTime. A request sent at once
// arrives in far less; clients that each stay within the limit above
// would otherwise take every worker for that long, and the calls behind
// them wait for several rounds of them. Waiting headers are looked for
// every kCrowdScan while there are any.
constexpr std::size_t kCrowd = 16;
constexpr std::chrono::milliseconds kCrowdTime(250);
constexpr std::chrono::milliseconds kCrowdScan(50);
// Connections one client address may have open at once; one beyond them
// is ended before its headers are read, so that one client cannot take
// every worker (a player opens a few at a time).
constexpr int kConnectionsPerSource = 16;
// Multipart forms: at most this many parts of at most kMaxPart bytes, and
// at most kMaxForm bytes in all (a crash report's dump is the largest
// part). A form beyond them is refused (413) before it is held.
constexpr std::size_t kMaxParts = 16;
constexpr std::size_t kMaxPart = 8u << 20;
constexpr std::size_t kMaxForm = 16u << 20;

// civetweb's process-wide state, set up once and torn down at exit.
struct civetweb_library {
  civetweb_library() { mg_init_library(0); }
  ~civetweb_library() { mg_exit_library(); }
};

void ensure_library() { static civetweb_library library; }

// False when the body goes beyond `limit` (what was read of it is dropped).
bool read_body(mg_connection* conn, std::size_t limit, std::string* body) {
  char buffer[16384];
  for (;;) {
    int n = mg_read(conn, buffer, sizeof buffer);
    if (n <= 0) return true;
    if (body->size() + static_cast<std::size_t>(n) > limit) {
      body->clear();
      return false;
    }
    body->append(buffer, static_cast<std::size_t>(n));
  }
}

// The parts of a form being read, and whether it went beyond the limits.
struct form_reading {
  std::vector<form_part>* parts;
  std::size_t bytes = 0;
  bool too_large = false;
};

int on_form_field(const char* key, const char* filename, char*, std::size_t, void* user) {
  auto* reading = static_cast<form_reading*>(user);
  std::vector<form_part>* parts = reading->parts;
  if (parts->size() >= kMaxParts) {
    reading->too_large = true;
    return MG_FORM_FIELD_STORAGE_ABORT;
  }
  form_part part;
  part.name = key != nullptr ? key : "";
  // civetweb hands a plain field an empty file name.
  if (filename != nullptr && *filename != '\0') part.filename = std::string(filename);
  parts->push_back(std::move(part));
  return MG_FORM_FIELD_STORAGE_GET;
}

int on_form_data(const char*, const char* value, std::size_t length, void* user) {
  auto* reading = static_cast<form_reading*>(user);
  std::vector<form_part>* parts = reading->parts;
  reading->bytes += length;
  if (parts->empty() || parts->back().data.size() + length > kMaxPart ||
      reading->bytes > kMaxForm) {
    reading->too_large = true;
    return MG_FORM_FIELD_HANDLE_ABORT;
  }
  parts->back().data.append(value, length);
  return MG_FORM_FIELD_HANDLE_GET;
}

bool is_multipart(const request_record& request) {
  boost::optional<std::string> type = request.header("Content-Type");
  return type && strncasecmp(type->c_str(), "multipart/form-data", 19) == 0;
}

// `too_large`: a body or multipart form beyond the limits, refused unread
// or dropped as soon as it went beyond them.
request_record read_request(mg_connection* conn, std::size_t body_limit, bool* too_large) {
  const mg_request_info* info = mg_get_request_info(conn);
  request_record r;
  r.method = info->request_method != nullptr ? info->request_method : "";
  r.path = info->local_uri != nullptr ? info->local_uri : "";
  r.query = info->query_string != nullptr ? info->query_string : "";
  for (int i = 0; i < info->num_headers; ++i)
    r.headers.emplace_back(info->http_headers[i].name, info->http_headers[i].value);
  *too_large = false;
  const bool form = is_multipart(r);
  if (info->content_length > static_cast<long long>(form ? kMaxForm : body_limit)) {
    *too_large = true;
    return r;
  }
  if (form) {
    form_reading reading{&r.parts};
    mg_form_data_handler handler{};
    handler.field_found = on_form_field;
    handler.field_get = on_form_data;
    handler.user_data = &reading;
    mg_handle_form_request(conn, &handler);
    if (reading.too_large) {
      *too_large = true;
      r.parts.clear();
    }
  } else if (!read_body(conn, body_limit, &r.body)) {
    *too_large = true;
  }
  return r;
}

// No Content-Length header: the end of the body is the end of the connection.
constexpr std::size_t kNoLength = SIZE_MAX;

// The service's time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"),
// in English whatever the locale.
std::string http_date() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) return std::string();
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// The head of a reply: status line and headers, with the service's time
// (devices set their clocks by it).
std::string reply_head(mg_connection* conn, int status,
                       const boost::optional<std::string>& content_type, const header_list& headers,
                       std::size_t length) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + mg_get_response_code_text(conn, status) + "\r\n";
  const std::string date = http_date();
  if (!date.empty()) head += "Date: " + date + "\r\n";
  if (content_type) head += "Content-Type: " + *content_type + "\r\n";
  for (const auto& h : headers) head += h.first + ": " + h.second + "\r\n";
  if (length != kNoLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// Writes a whole reply; the connection closes after it.
int send_reply(mg_connection* conn, int status, const boost::optional<std::string>& content_type,
               const std::string& body) {
  std::string reply = reply_head(conn, status, content_type, {}, body.size()) + body;
  mg_write(conn, reply.data(), reply.size());
  return status;
}

int send_text(mg_connection* conn, int status, const std::string& text) {
  return send_reply(conn, status, std::string("text/plain"), text);
}

// Opens and closes one connection to the port.
void knock(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
}

std::string image_type(const std::string& name) {
  static const char* const kTypes[][2] = {{".png", "image/png"},   {".jpg", "image/jpeg"},
                                          {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
                                          {".bmp", "image/bmp"},   {".webp", "image/webp"}};
  std::string extension = boost::filesystem::path(name).extension().string();
  for (const auto& t : kTypes)
    if (strcasecmp(extension.c_str(), t[0]) == 0) return t[1];
  return "application/octet-stream";
}

}  // namespace

void web_service::context_stopper::operator()(mg_context* context) const { mg_stop(context); }

web_service::web_service(web_service_options options)
    : _options(std::move(options)), _deadlines(request_deadlines::limits{}) {}

web_service::~web_service() { stop(); }

bool web_service::start(std::string* error) {
  ensure_library();
  if (!_state.open(_options.db_path, error)) return false;
  _state.set_played_words_bounds(_options.played_words);
  for (const std::string& device : _options.known_devices) _state.add_device(device);
  std::string ports = _options.listen_ip + ":" + std::to_string(_options.port);
  const char* config[] = {
      "listening_ports", ports.c_str(),       "num_threads", kWorkers, "request_timeout_ms",
      kHeaderTime,       "enable_keep_alive", "no",          nullptr};
  mg_callbacks callbacks{};
  callbacks.init_connection = &web_service::on_connection;
  callbacks.connection_close = &web_service::on_connection_close;
  callbacks.http_error = &web_service::on_http_error;
  _context.reset(mg_start(&callbacks, this, config));
  if (!_context) {
    *error = "cannot listen on " + ports;
    return false;
  }
  mg_server_port bound[4];
  int count = mg_get_server_ports(_context.get(), 4, bound);
  if (count < 1 || bound[0].port <= 0) {
    _context.reset();
    *error = "cannot learn the listening port";
    return false;
  }
  _port = bound[0].port;
  mg_set_request_handler(_context.get(), "/", &web_service::on_request, this);
  _arrivals = std::thread([this] { watch_arrivals(); });
  return true;
}

void web_service::stop() {
  {
    std::lock_guard<std::mutex> guard(_stop_lock);
    _stopping = true;
  }
  _stop_signal.notify_all();
  if (_arrivals.joinable()) _arrivals.join();
  if (!_context) return;
  // civetweb's listener looks at its stop flag only when a connection
  // arrives or after waiting two seconds for one: knock until it has gone.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    _context.reset();
    stopped = true;
  });
  while (!stopped) {
    knock(_port);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stopper.join();
}

std::string web_service::url(const std::string& path) const {
  return "http://" + _options.listen_ip + ":" + std::to_string(_port) + path;
}

bool web_service::script(scripted_reply reply) {
  if (!_options.test_hooks) return false;
  _hooks.add(std::move(reply));
  return true;
}

void web_service::clear_script() { _hooks.clear_script(); }

std::vector<request_record> web_service::requests() const { return _hooks.requests(); }

void web_service::clear_requests() { _hooks.clear_requests(); }

bool web_service::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return _hooks.wait_for_requests(count, timeout);
}

int web_service::on_request(mg_connection* conn, void* self) {
  auto* service = static_cast<web_service*>(self);
  const mg_request_info* info = mg_get_request_info(conn);
  in_addr ip{};
  inet_pton(AF_INET, info->remote_addr, &ip);
  const std::pair<std::uint32_t, int> client(ip.s_addr, info->remote_port);
  {
    std::lock_guard<std::mutex> guard(service->_connections_lock);
    service->_serving.insert(client);
  }
  const int status = service->dispatch(conn);
  std::lock_guard<std::mutex> guard(service->_connections_lock);
  service->_serving.erase(client);
  return status;
}

namespace {

struct client_connection {
  int fd;
  std::uint32_t ip;  // network order
  int port;
};

int note_client(int fd, std::uint32_t ip, int port, void* clients) {
  static_cast<std::vector<client_connection>*>(clients)->push_back({fd, ip, port});
  return 1;
}

}  // namespace

int web_service::on_connection(const mg_connection* conn, void**) {
  auto* self = static_cast<web_service*>(mg_get_user_data(mg_get_context(conn)));
  self->bound_connections();
  {
    std::lock_guard<std::mutex> guard(self->_stop_lock);
    self->_look_at_arrivals = true;
  }
  self->_stop_signal.notify_all();
  return 0;
}

int web_service::on_http_error(mg_connection* conn, int status, const char* message) {
  // civetweb's own error reply dates itself with gmtime, whose one result
  // two workers would share (a torn date); ours is written with gmtime_r.
  const bool has_body = status >= 200 && status != 204 && status != 304;
  const std::string text = has_body ? "Error " + std::to_string(status) + ": " +
                                          mg_get_response_code_text(conn, status) + "\n" +
                                          (message != nullptr ? message : "")
                                    : std::string();
  const std::string reply =
      reply_head(conn, status,
                 has_body ? boost::optional<std::string>("text/plain; charset=utf-8") : boost::none,
                 {}, has_body ? text.size() : kNoLength) +
      text;
  mg_write(conn, reply.data(), reply.size());
  return 0;
}

void web_service::on_connection_close(const mg_connection* conn) {
  // Its descriptor is closed after this returns: not while bound_connections
  // looks at the descriptors and may end some.
  auto* self = static_cast<web_service*>(mg_get_user_data(mg_get_context(conn)));
  std::lock_guard<std::mutex> guard(self->_connections_lock);
}

void web_service::bound_connections() {
  std::lock_guard<std::mutex> guard(_connections_lock);
  std::vector<client_connection> clients;
  connection_socket_each(static_cast<std::uint16_t>(_port), note_client, &clients);
  std::map<std::uint32_t, int> per_address;
  for (const client_connection& c : clients) ++per_address[c.ip];
  for (const client_connection& c : clients) {
    int& open = per_address[c.ip];
    if (open <= kConnectionsPerSource || _serving.count({c.ip, c.port}) != 0) continue;
    connection_socket_cut(c.fd);
    --open;
  }
}

namespace {

// Whether bytes wait unread in `fd`'s receive buffer: a connection
// waiting for a worker with what it sent, not one a worker waits on (a
// worker reads every byte as it comes). Asked of the kernel without
// reading the socket, which civetweb's listener handed to its workers
// behind ThreadSanitizer's back.
bool bytes_waiting(int fd) {
  int unread = 0;
  return ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

}  // namespace

void web_service::watch_arrivals() {
  std::unique_lock<std::mutex> guard(_stop_lock);
  bool waiting = false;
  while (!_stopping) {
    if (!waiting && !_look_at_arrivals) {
      _stop_signal.wait(guard);
      continue;
    }
    _look_at_arrivals = false;
    guard.unlock();
    waiting = end_slow_arrivals();
    guard.lock();
    if (waiting) _stop_signal.wait_for(guard, kCrowdScan, [this] { return _stopping; });
  }
}

bool web_service::end_slow_arrivals() {
  std::lock_guard<std::mutex> guard(_connections_lock);
  std::vector<client_connection> clients;
  connection_socket_each(static_cast<std::uint16_t>(_port), note_client, &clients);
  const auto now = std::chrono::steady_clock::now();
  // The connections whose headers have not arrived, since when each has
  // been seen so. One whose bytes wait unread for a worker is not among
  // them (nor is one caught as its worker takes them in: it was seen with
  // them before, and is seen waiting from now on).
  std::map<std::pair<std::uint32_t, int>, std::chrono::steady_clock::time_point> arriving;
  std::vector<std::pair<std::chrono::steady_clock::time_point, int>> slowest;
  for (const client_connection& c : clients) {
    const std::pair<std::uint32_t, int> client(c.ip, c.port);
    if (_serving.count(client) != 0 || bytes_waiting(c.fd)) continue;
    auto seen = _arriving.find(client);
    const auto since = seen != _arriving.end() ? seen->second : now;
    arriving.emplace(client, since);
    slowest.emplace_back(since, c.fd);
  }
  _arriving.swap(arriving);
  if (slowest.size() <= kCrowd) return !_arriving.empty();
  std::sort(slowest.begin(), slowest.end());
  std::size_t beyond = slowest.size() - kCrowd;
  for (const auto& connection : slowest) {
    if (beyond == 0 || now - connection.first < kCrowdTime) break;
    connection_socket_cut(connection.second);
    --beyond;
  }
  return true;
}

bool web_service::stopping() {
  std::lock_guard<std::mutex> guard(_stop_lock);
  return _stopping;
}

void web_service::pause(int ms) {
  std::unique_lock<std::mutex> guard(_stop_lock);
  _stop_signal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return _stopping; });
}

int web_service::dispatch(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  const bool hook = _options.test_hooks && info->local_uri != nullptr &&
                    std::strncmp(info->local_uri, "/test/", 6) == 0;
  bool too_large = false;
  request_record request;
  {
    request_deadlines::reading reading(_deadlines, conn);
    request = read_request(conn, hook ? kMaxHookBody : kMaxJsonBody, &too_large);
    // Cut: the client hears nothing more.
    if (reading.expired()) return 408;
  }
  if (too_large) {
    send_text(conn, 413, "the request is too large");
    // The rest of its body is not taken in.
    end_connection(conn);
    return 413;
  }
  if (_options.test_hooks) {
    if (request.path.compare(0, 6, "/test/") == 0) return serve_test_hook(conn, request);
    _hooks.record(request);
    if (boost::optional<scripted_reply> reply =
            _hooks.take(request.path, json_rpc_method(request.body))) {
      pause(reply->delay_ms);
      if (!reply->pass_through) return play(conn, *reply);
    }
  }
  return serve(conn, request);
}

int web_service::play(mg_connection* conn, const scripted_reply& reply) {
  // Handled, nothing written: civetweb closes the connection without a
  // reply (keep-alive is off).
  if (reply.drop) return 1;
  const std::size_t length =
      reply.omit_length || reply.endless ? kNoLength : reply.body.size() + reply.filler_bytes;
  // What may still be written before the scripted cut; SIZE_MAX: no cut.
  std::size_t allowance = reply.cut_after != 0 ? reply.cut_after : SIZE_MAX;
  // Writes `data` within the allowance, a byte at a time when dripping;
  // false once the reply must end (cut reached, client gone, server
  // stopping).
  auto write = [&](const char* data, std::size_t size) {
    while (size > 0) {
      std::size_t n = std::min(reply.drip_ms > 0 ? std::size_t{1} : size, allowance);
      if (n == 0 || stopping() || mg_write(conn, data, n) <= 0) return false;
      data += n;
      size -= n;
      allowance -= n;
      if (reply.drip_ms > 0) pause(reply.drip_ms);
    }
    return true;
  };
  const std::string head =
      reply_head(conn, reply.status, reply.content_type, reply.headers, length);
  if (!write(head.data(), head.size()) || !write(reply.body.data(), reply.body.size()))
    return reply.status;
  const std::string filler(65536, 'x');
  for (std::size_t left = reply.filler_bytes; reply.endless || left > 0;) {
    std::size_t n = reply.endless ? filler.size() : std::min(left, filler.size());
    if (!write(filler.data(), n)) break;
    left -= reply.endless ? 0 : n;
  }
  while (reply.stall && !stopping()) pause(50);
  return reply.status;
}

int web_service::serve(mg_connection* conn, const request_record& request) {
  const std::string& path = request.path;
  if (path == "/service.php" || path == "/social/service.php") return serve_json_rpc(conn, request);
  if (path == "/upload_service.php" || path == "/error_service.php")
    return serve_upload(conn, request);
  if (path.compare(0, 8, "/images/") == 0) return serve_image(conn, request);
  if (path.compare(0, 5, "/art/") == 0 && request.method == "GET") {
    std::string type, data;
    if (!_state.art(path.substr(5), &type, &data)) return send_text(conn, 404, "not found");
    return send_reply(conn, 200, type, data);
  }
  return send_text(conn, 404, "not found");
}

int web_service::serve_test_hook(mg_connection* conn, const request_record& request) {
  if (request.path == "/test/script" && request.method == "POST") {
    scripted_reply reply;
    std::string error;
    if (!from_json(request.body, &reply, &error)) return send_text(conn, 400, error);
    _hooks.add(std::move(reply));
    return send_text(conn, 200, "ok");
  }
  if (request.path == "/test/reset" && request.method == "POST") {
    reset();
    return send_text(conn, 200, "ok");
  }
  if (request.method == "POST" && (request.path == "/test/seed" || request.path == "/test/online" ||
                                   request.path == "/test/fail")) {
    picojson::value v;
    if (!core2::parse_json(request.body, v) || !v.is<picojson::object>())
      return send_text(conn, 400, "a JSON object expected");
    const picojson::object& o = v.get<picojson::object>();
    std::string error;
    if (request.path == "/test/seed" && !_state.seed(v, &error)) return send_text(conn, 400, error);
    if (request.path == "/test/online" && !_state.set_online(o))
      return send_text(conn, 404, "no such device");
    if (request.path == "/test/fail") {
      scripted_failure f;
      auto get = [&o](const char* key) { return o.count(key) ? o.at(key) : picojson::value(); };
      if (!get("method").is<std::string>() || !get("code").is<double>())
        return send_text(conn, 400, "method and code expected");
      f.method = get("method").get<std::string>();
      f.code = static_cast<int>(std::max(-1e9, std::min(1e9, get("code").get<double>())));
      if (get("message").is<std::string>()) f.message = get("message").get<std::string>();
      if (get("times").is<double>())
        f.times = static_cast<int>(std::max(0.0, std::min(1e6, get("times").get<double>())));
      fail(f);
    }
    return send_text(conn, 200, "ok");
  }
  if (request.path == "/test/count" && request.method == "GET") {
    const std::string prefix = "table=";
    const std::string table = request.query.compare(0, prefix.size(), prefix) == 0
                                  ? request.query.substr(prefix.size())
                                  : "";
    const std::int64_t n = _state.count(table);
    if (n < 0) return send_text(conn, 404, "no such table");
    return send_text(conn, 200, std::to_string(n));
  }
  if (request.path == "/test/mood_map" && request.method == "POST") {
    picojson::value moods;
    if (!core2::parse_json(request.body, moods) || !moods.is<picojson::array>())
      return send_text(conn, 400, "a JSON array expected");
    set_mood_map(moods.get<picojson::array>());
    return send_text(conn, 200, "ok");
  }
  if (request.path == "/test/requests" && request.method == "GET")
    return send_reply(conn, 200, std::string("application/json"),
                      to_json(_hooks.requests()).serialize());
  return send_text(conn, 404, "no such test hook");
}

namespace {

picojson::value error_object(int code, const std::string& message) {
  picojson::object e;
  e["code"] = picojson::value(static_cast<double>(code));
  e["message"] = picojson::value(message);
  e["data"] = picojson::value(picojson::object());
  return picojson::value(e);
}

}  // namespace

int web_service::serve_json_rpc(mg_connection* conn, const request_record& request) {
  if (request.method != "POST") return send_text(conn, 405, "POST only");
  picojson::value call;
  std::string error;
  core2::parse_json(request.body, call, &error);
  picojson::object envelope;
  envelope["jsonrpc"] = picojson::value("2.0");
  envelope["id"] = picojson::value(0.0);
  auto reply = [&] {
    return send_reply(conn, 200, std::string("application/json"),
                      picojson::value(envelope).serialize());
  };
  if (!error.empty() || !call.is<picojson::object>()) {
    envelope["error"] = error_object(-32700, "Parse error");
    return reply();
  }
  const picojson::object& o = call.get<picojson::object>();
  auto id = o.find("id");
  auto method = o.find("method");
  if (id == o.end() || !id->second.is<double>() || method == o.end() ||
      !method->second.is<std::string>()) {
    envelope["error"] = error_object(-32600, "Invalid Request");
    return reply();
  }
  envelope["id"] = id->second;
  const std::string name = method->second.get<std::string>();
  const bool social_path = request.path == "/social/service.php";
  if ((name == "social") != social_path) {
    envelope["error"] = error_object(-32601, "Method not found");
    return reply();
  }
  auto params = o.find("params");
  static const picojson::object no_params;
  const picojson::object& p = params != o.end() && params->second.is<picojson::object>()
                                  ? params->second.get<picojson::object>()
                                  : no_params;
  scripted_failure failure;
  if (take_failure(name, p.count("userId") != 0, &failure)) {
    envelope["error"] = error_object(failure.code, failure.message);
    return reply();
  }
  // A new device (a login that asks for a user id): a client address gets
  // only so many. Refused as a busy service refuses, so that the player
  // asks again after its back-off.
  std::int64_t retry_seconds = 0;
  if (name == "login" && p.count("response") == 0 &&
      !_state.admit_device_login(mg_get_request_info(conn)->remote_addr, &retry_seconds)) {
    const std::string text = "too many new devices from this address: try again later";
    const std::string refusal =
        reply_head(conn, 429, std::string("text/plain"),
                   {{"Retry-After", std::to_string(retry_seconds)}}, text.size()) +
        text;
    mg_write(conn, refusal.data(), refusal.size());
    return 429;
  }
  rpc_outcome outcome = _state.call(name, p, url(""), mg_get_request_info(conn)->remote_addr);
  if (name == "get_account_online_peers" && outcome.error_code == 0 &&
      !_options.rendezvous_control.empty())
    add_rendezvous_peers(p, outcome);
  if (outcome.error_code != 0)
    envelope["error"] = error_object(outcome.error_code, outcome.error_message);
  else
    envelope["result"] = picojson::value(std::move(outcome.result));
  return reply();
}

void web_service::add_rendezvous_peers(const picojson::object& params, rpc_outcome& outcome) {
  auto user = params.find("userId");
  if (user == params.end() || !user->second.is<std::string>()) return;
  const std::string requester = user->second.get<std::string>();
  const std::vector<std::string> devices = _state.account_devices(requester);
  if (devices.empty()) return;
  auto initiate = params.find("initiate_p2p");
  const bool open_session =
      initiate == params.end() || !initiate->second.is<bool>() || initiate->second.get<bool>();
  rendezvous_answer answer;
  std::string error;
  if (!ask_rendezvous(_options.rendezvous_control, requester, open_session, devices, &answer,
                      &error)) {
    std::fprintf(stderr, "webservice: get_account_online_peers: %s\n",
                 core2::log_text(error).c_str());
    return;
  }
  // The devices the servers see, then those marked online by the test
  // hooks that the servers do not know; in user id order.
  std::map<std::string, picojson::value> peers;
  for (const picojson::value& peer : answer.peers) {
    const picojson::value& id = peer.get("userId");
    if (id.is<std::string>()) peers[id.get<std::string>()] = peer;
  }
  picojson::value& listed = outcome.result["peers"];
  if (listed.is<picojson::array>()) {
    for (const picojson::value& peer : listed.get<picojson::array>()) {
      const picojson::value& id = peer.get("userId");
      if (id.is<std::string>()) peers.emplace(id.get<std::string>(), peer);
    }
  }
  picojson::array merged;
  for (auto& entry : peers) merged.push_back(std::move(entry.second));
  listed = picojson::value(merged);
  picojson::value& session = outcome.result["p2pSessionId"];
  if (!answer.p2p_session_id.empty()) {
    if (session.is<std::string>())
      _state.replace_session(session.get<std::string>(), answer.p2p_session_id);
    session = picojson::value(answer.p2p_session_id);
  }
}

void web_service::set_mood_map(picojson::array moods) { _state.set_mood_map(moods); }

bool web_service::fail(scripted_failure failure) {
  if (!_options.test_hooks) return false;
  std::lock_guard<std::mutex> guard(_failures_lock);
  _failures.push_back(std::move(failure));
  return true;
}

void web_service::clear_failures() {
  std::lock_guard<std::mutex> guard(_failures_lock);
  _failures.clear();
}

bool web_service::take_failure(const std::string& method, bool names_device,
                               scripted_failure* failure) {
  std::lock_guard<std::mutex> guard(_failures_lock);
  for (auto it = _failures.begin(); it != _failures.end(); ++it) {
    if (it->method != method && !(it->method == "*" && names_device)) continue;
    *failure = *it;
    if (it->times > 0 && --it->times == 0) _failures.erase(it);
    return true;
  }
  return false;
}

void web_service::reset() {
  if (!_options.test_hooks) return;
  _hooks.clear_script();
  _hooks.clear_requests();
  clear_failures();
  _state.reset();
  for (const std::string& device : _options.known_devices) _state.add_device(device);
}

int web_service::serve_upload(mg_connection* conn, const request_record& request) {
  if (request.method != "POST") return send_text(conn, 405, "POST only");
  if (!is_multipart(request)) return send_text(conn, 400, "multipart/form-data expected");
  if (request.path == "/error_service.php") {
    // A crash report without its dump is of no use.
    bool has_dump = std::any_of(request.parts.begin(), request.parts.end(), [](const form_part& p) {
      return p.name == "minidump" && p.filename && !p.data.empty();
    });
    if (!has_dump) return send_text(conn, 400, "minidump expected");
  }
  if (request.path == "/upload_service.php") {
    switch (_state.store_upload(request.parts, mg_get_request_info(conn)->remote_addr)) {
      case upload_verdict::refused:
        return send_text(conn, 403, "no such device, or a song it may not upload for");
      case upload_verdict::taken:
        return send_text(conn, 409, "the song has a fingerprint already");
      case upload_verdict::too_large:
        return send_text(conn, 413, "a field of the form is too large");
      case upload_verdict::too_many: {
        const std::string text = "too many songs' words from this address: try again later";
        const std::string refusal =
            reply_head(conn, 429, std::string("text/plain"), {{"Retry-After", "60"}}, text.size()) +
            text;
        mg_write(conn, refusal.data(), refusal.size());
        return 429;
      }
      case upload_verdict::stored:
      case upload_verdict::ignored:
        break;
    }
  }
  return send_text(conn, 200, "OK");
}

int web_service::serve_image(mg_connection* conn, const request_record& request) {
  if (request.method != "GET") return send_text(conn, 405, "GET only");
  std::string name = request.path.substr(8);
  // One plain file name of the images folder, nothing above or below it.
  if (_options.images_dir.empty() || name.empty() || name[0] == '.' ||
      name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return send_text(conn, 404, "not found");
  boost::filesystem::path file = boost::filesystem::path(_options.images_dir) / name;
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(file, ec)) return send_text(conn, 404, "not found");
  // Written here, not by civetweb's file sender, which dates its headers
  // with gmtime as its error replies do (on_http_error).
  std::ifstream in(file.string(), std::ios::binary);
  const std::uintmax_t size = boost::filesystem::file_size(file, ec);
  if (!in || ec) return send_text(conn, 404, "not found");
  const std::string head = reply_head(conn, 200, image_type(name), {}, size);
  if (mg_write(conn, head.data(), head.size()) <= 0) return 200;
  // On the heap: the workers' stacks are small.
  std::vector<char> buffer(65536);
  for (std::uintmax_t left = size; left > 0;) {
    in.read(buffer.data(),
            static_cast<std::streamsize>(std::min<std::uintmax_t>(left, buffer.size())));
    const std::streamsize n = in.gcount();
    // A file cut short meanwhile: the client sees fewer bytes than announced.
    if (n <= 0 || mg_write(conn, buffer.data(), static_cast<std::size_t>(n)) <= 0) break;
    left -= static_cast<std::uintmax_t>(n);
  }
  return 200;
}

}  // namespace stand_in
