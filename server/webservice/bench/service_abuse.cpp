// webservice_abuse: the two stand-ins as `make run` starts them (the web
// service with its state in a database file, the rendezvous servers with
// their control socket), under attack from other programs of the machine
// for a time, while an honest device uses the service; it prints, every
// 30 s and at the end, the database file's size and its rows, the
// service's memory, and how the honest device was served.
//
//   webservice_abuse [--seconds N] [--dir DIR] [--check]
//
// The attacks, side by side, each as fast as the service answers it:
//   - one trusted device asks "get_account_online_peers" again and again
//     (a p2p session id each);
//   - one device, and fresh devices of its address, create accounts with
//     4 KB names;
//   - fresh devices from twenty addresses join one account;
//   - fresh devices from twenty other addresses upload recognitions of
//     256 KB and never ask about them;
//   - thirty connections from three addresses drip a body a byte every
//     200 ms, each replaced by another when it is ended;
//   - twenty connections to the rendezvous stand-in's control socket stay
//     idle, each replaced by another when it is ended;
//   - new devices from one address that never answer their challenge;
//   - devices of one address that register songs of their own, 500 a
//     call, each until it is refused, then a fresh one;
//   - fresh devices from ten addresses that register songs and upload the
//     largest fingerprint the service takes (4 MB) for each;
//   - one device that uploads a playlist of 900 KB under a new name each
//     call.
// The honest device (127.0.0.1): a call every 200 ms (its time to the
// answer), the player's two forms sent at 64 kbit/s one after the other (a
// recognition of an 8 s recording, 2,756 bytes of words, then its
// "song_recognize"; the fingerprint of a played song of four minutes,
// 82,688 bytes), a log-in to its account every 5 s, and every 10 s a
// batch of 100 songs of its library registered and its 20 playlists
// uploaded, as its start does.
//
// With --check it exits 1 when an honest call, upload, registration or
// log-in failed, the database grew by more than the attacks' bounds let
// them keep, or the service's memory went beyond its bound (a short run
// for the tests).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "testing/raw_connection.h"
#include "utils/json_text.h"
#include "utils/murmur_hash.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using stand_in::testing::raw_connection;
using stand_in::testing::status_of;

std::atomic<bool> g_stop{false};

// What the database may grow by under the attacks: the most their bounds
// let them keep (some 250 MB of one address's registrations, 32 MB of
// played songs' words and 32 MB of recognitions, 4 MB of playlists, 64
// devices of each attacking address, and the room the rows that went
// leave),
// and what the service may hold in memory (the recognition index of 32 MB
// of words, some 250 MB, and its requests).
constexpr long kMostGrowth = 512l << 20;
constexpr long kMostResidentKib = 512l << 10;

// A stand-in started as a child: its standard output read for its first
// line, its standard error into a log file; killed with this object.
class server_process {
 public:
  server_process(const std::vector<std::string>& argv, const std::string& log) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      if (err >= 0) dup2(err, 2);
      execv(args[0], args.data());
      _exit(127);
    }
    if (err >= 0) close(err);
    close(out[1]);
    _out = out[0];
  }
  ~server_process() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  server_process(const server_process&) = delete;
  server_process& operator=(const server_process&) = delete;

  pid_t pid() const { return _pid; }
  // The first line it prints (within 30 s); empty when none comes.
  std::string first_line() {
    std::string text;
    const auto limit = clock_type::now() + 30s;
    while (text.find('\n') == std::string::npos && clock_type::now() < limit) {
      pollfd p{_out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(_out, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }

 private:
  pid_t _pid = -1;
  int _out = -1;
};

int g_port = 0;

struct reply {
  int status = -1;
  std::string body;
};

reply send_request(const char* source, const std::string& request,
                   std::chrono::milliseconds limit = 60s) {
  reply out;
  raw_connection c(g_port, source);
  if (!c.connected() || !c.send_text(request)) return out;
  const std::string answer = c.answer(limit);
  out.status = status_of(answer);
  const size_t body = answer.find("\r\n\r\n");
  if (body != std::string::npos) out.body = answer.substr(body + 4);
  return out;
}

std::string post_head(const std::string& path, const std::string& type, size_t length) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool has(const picojson::value& v, const char* key) {
  return v.is<picojson::object>() && v.contains(key);
}

bool is_error(const picojson::value& v) { return !v.is<picojson::object>() || v.contains("code"); }

// A JSON-RPC call; its "result" (or "error") object, null when no reply
// came. `status` gets the HTTP status.
picojson::value call(const char* source, const std::string& method, picojson::object params,
                     int* status = nullptr) {
  picojson::object envelope;
  envelope["id"] = picojson::value(1.0);
  envelope["jsonrpc"] = picojson::value("2.0");
  envelope["method"] = picojson::value(method);
  envelope["params"] = picojson::value(params);
  const std::string body = picojson::value(envelope).serialize();
  const reply r =
      send_request(source, post_head("/service.php", "application/json", body.size()) + body);
  if (status != nullptr) *status = r.status;
  picojson::value answer;
  if (r.status != 200 || !core2::parse_json(r.body, answer) || !answer.is<picojson::object>())
    return picojson::value();
  return has(answer, "result") ? answer.get("result") : answer.get("error");
}

// A new trusted device made from `source`; "" when the service refused.
std::string new_device(const char* source) {
  picojson::object params;
  params["requestTrustedStatus"] = picojson::value(1.0);
  const picojson::value login = call(source, "login", params);
  if (!has(login, "userId") || !has(login, "challenge")) return "";
  const std::string user = login.get("userId").to_str();
  params.clear();
  params["userId"] = picojson::value(user);
  params["response"] = picojson::value(
      static_cast<double>(core2::web_service_hash(login.get("challenge").to_str())));
  const picojson::value trust = call(source, "login", params);
  return has(trust, "status") && trust.get("status").to_str() == "trusted" ? user : "";
}

picojson::value register_account(const char* source, const std::string& user,
                                 const std::string& name, bool login) {
  picojson::object params;
  params["userId"] = picojson::value(user);
  params["account"] = picojson::value(name);
  params["password"] = picojson::value(static_cast<double>(core2::web_service_hash("pw " + name)));
  params["login"] = picojson::value(login);
  params["deviceId"] = picojson::value("device of " + user.substr(0, 6));
  return call(source, "account_register", params);
}

// A multipart form as the player sends it: text fields and one file part.
std::string form_request(const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& file_name, const std::string& bytes) {
  const std::string boundary = "------------------------abuse5f3c9a";
  std::string body;
  for (const auto& f : fields) {
    if (f.first == file_name) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first +
              "\"; filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes +
              "\r\n";
    } else {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first +
              "\"\r\n\r\n" + f.second + "\r\n";
    }
  }
  body += "--" + boundary + "--\r\n";
  return post_head("/upload_service.php", "multipart/form-data; boundary=" + boundary,
                   body.size()) +
         body;
}

std::string recognition_form(const std::string& user, const std::string& upload_id,
                             const std::string& words) {
  return form_request({{"media_type", "fp"},
                       {"data", ""},
                       {"user", user},
                       {"action", "recognize"},
                       {"song", upload_id}},
                      "data", words);
}

std::string words(std::uint32_t seed, size_t size) {
  std::string out;
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    for (int b = 0; b < 4; ++b) out += static_cast<char>((seed >> (8 * b)) | 1);
  }
  out.resize(size);
  return out;
}

std::string hex(std::uint64_t n) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(n * 2654435761u));
  return text;
}

// Sends `request` at `rate` bytes a second; the answer's status (-1: the
// service ended it).
int send_paced(const char* source, const std::string& request, size_t rate) {
  raw_connection c(g_port, source);
  if (!c.connected()) return -1;
  const auto start = clock_type::now();
  size_t sent = 0;
  while (sent < request.size()) {
    const double due = std::chrono::duration<double>(clock_type::now() - start).count() * rate;
    const size_t until = std::min(request.size(), static_cast<size_t>(due));
    if (until > sent) {
      if (!c.send_text(request.substr(sent, until - sent))) return -1;
      sent = until;
    }
    if (sent < request.size() && c.readable_within(20ms)) break;
  }
  return status_of(c.answer(60s));
}

// The addresses a pool of fresh devices comes from: the next one once an
// address is refused.
class sources {
 public:
  sources(int first, int count) {
    for (int i = 0; i < count; ++i) _names.push_back("127.0.0." + std::to_string(first + i));
  }
  std::string new_device() {
    for (size_t tries = 0; tries < _names.size() && !g_stop; ++tries) {
      const std::string user = ::new_device(_names[_next].c_str());
      if (!user.empty()) return user;
      _next = (_next + 1) % _names.size();
    }
    return "";
  }
  const char* current() const { return _names[_next].c_str(); }

 private:
  std::vector<std::string> _names;
  size_t _next = 0;
};

struct counts {
  std::atomic<long> done{0}, refused{0}, failed{0};
};

struct honest_stats {
  std::mutex lock;
  std::vector<double> call_ms;
  long calls_failed = 0;
  long recognitions = 0, recognitions_failed = 0;
  long played = 0, played_failed = 0;
  long logins = 0, logins_failed = 0;
  long registrations = 0, registrations_failed = 0;
};

// Waits `d` or until the run ends.
void pause_for(std::chrono::milliseconds d) {
  const auto until = clock_type::now() + d;
  while (!g_stop && clock_type::now() < until) std::this_thread::sleep_for(std::min(d, 50ms));
}

long file_size(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::string table_rows(const std::string& db_file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    const std::pair<const char*, const char*> questions[] = {
        {"devices", "SELECT COUNT(*) FROM devices"},
        {"accounts", "SELECT COUNT(*) FROM accounts"},
        {"account_logins", "SELECT COUNT(*) FROM account_logins"},
        {"p2p_sessions", "SELECT COUNT(*) FROM p2p_sessions"},
        {"fingerprints", "SELECT COUNT(*) FROM fingerprints"},
        {"songs", "SELECT COUNT(*) FROM songs"},
        {"uploads", "SELECT COUNT(*) FROM uploads"},
        {"playlists", "SELECT COUNT(*) FROM playlists"},
        {"played-song fingerprint MB", "SELECT SUM(length(fingerprint)) >> 20 FROM songs"},
    };
    for (const auto& q : questions) {
      sqlite3_stmt* s = nullptr;
      long n = -1;
      if (sqlite3_prepare_v2(db, q.second, -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        n = static_cast<long>(sqlite3_column_int64(s, 0));
      sqlite3_finalize(s);
      out += std::string(out.empty() ? "" : ", ") + q.first + " " + std::to_string(n);
    }
  }
  sqlite3_close(db);
  return out;
}

// "upload_songs" of the titles [first, first + count) of `artist`.
picojson::object songs_params(const std::string& user, const std::string& artist, long first,
                              long count) {
  picojson::array songs;
  for (long i = first; i < first + count; ++i) {
    picojson::object song;
    song["localId"] = picojson::value(std::to_string(i));
    song["title"] = picojson::value("t" + std::to_string(i));
    song["artist"] = picojson::value(artist);
    song["album"] = picojson::value("a");
    songs.push_back(picojson::value(song));
  }
  picojson::object params;
  params["userId"] = picojson::value(user);
  params["songs"] = picojson::value(songs);
  return params;
}

// "upload_playlists" of playlists [first, first + count), each of `songs`
// song ids of `id_size` characters.
picojson::object playlists_params(const std::string& user, long first, long count, int songs,
                                  int id_size) {
  picojson::array lists;
  for (long i = first; i < first + count; ++i) {
    picojson::array ids;
    for (int s = 0; s < songs; ++s) {
      std::string id = std::to_string(s);
      id.insert(0, static_cast<size_t>(std::max(0, id_size - static_cast<int>(id.size()))), '0');
      ids.push_back(picojson::value(id));
    }
    picojson::object list;
    list["name"] = picojson::value("list " + std::to_string(i));
    list["songs"] = picojson::value(ids);
    lists.push_back(picojson::value(list));
  }
  picojson::object params;
  params["userId"] = picojson::value(user);
  params["playlists"] = picojson::value(lists);
  return params;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 600;
  std::string dir;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atol(argv[++i]);
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--check") {
      check = true;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--dir DIR] [--check]\n", argv[0]);
      return 2;
    }
  }
  if (dir.empty()) {
    char pattern[] = "/tmp/webservice-abuse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    dir = pattern;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string db = dir + "/webservice.sqlite";
  const std::string control = dir + "/rendezvous.control";
  server_process rendezvous(
      {RENDEZVOUS_SERVER_PATH, "--port1", "0", "--port2", "0", "--control", control},
      dir + "/rendezvous.log");
  if (rendezvous.first_line().find("control on") == std::string::npos) {
    std::fprintf(stderr, "webservice_abuse: the rendezvous stand-in did not start\n");
    return 1;
  }
  server_process web({WEBSERVICE_SERVER_PATH, "--port", "0", "--db", db, "--rendezvous", control},
                     dir + "/webservice.log");
  const std::string line = web.first_line();
  const size_t colon = line.rfind(':');
  g_port = colon != std::string::npos ? std::atoi(line.c_str() + colon + 1) : 0;
  if (g_port <= 0) {
    std::fprintf(stderr, "webservice_abuse: the web stand-in did not start\n");
    return 1;
  }
  std::printf("webservice_abuse: %ld s in %s, the web stand-in on port %d\n", seconds, dir.c_str(),
              g_port);

  // The honest device: trusted, in its account, with a song registered.
  const char* const kHonest = "127.0.0.1";
  const std::string honest = new_device(kHonest);
  if (honest.empty() || is_error(register_account(kHonest, honest, "honest", false))) {
    std::fprintf(stderr, "webservice_abuse: the honest device could not begin\n");
    return 1;
  }
  picojson::object song;
  song["localId"] = picojson::value("1");
  song["title"] = picojson::value("Blue");
  song["artist"] = picojson::value("Joni");
  song["album"] = picojson::value("Blue");
  picojson::object params;
  params["userId"] = picojson::value(honest);
  params["songs"] = picojson::value(picojson::array{picojson::value(song)});
  const picojson::value registered = call(kHonest, "upload_songs", params);
  if (!has(registered, "songsIds") || !has(registered, "songsUploadIds")) {
    std::fprintf(stderr, "webservice_abuse: the honest device's song was not registered\n");
    return 1;
  }
  const std::string server_id = registered.get("songsIds").get("1").to_str();
  const std::string upload_id = registered.get("songsUploadIds").get("1").to_str();
  // The target of the joins: an account of a device of the attackers.
  sources join_sources(10, 20);
  const std::string owner = join_sources.new_device();
  register_account(join_sources.current(), owner, "crowded", false);

  const long db_before = file_size(db) + file_size(db + "-wal");
  counts sessions, accounts, joins, recognitions, drips, idle, unanswered, registrations,
      fingerprints, playlists;
  honest_stats stats;
  std::vector<std::thread> threads;

  threads.emplace_back([&] {  // lookups of one trusted device
    const std::string user = new_device("127.0.0.2");
    while (!g_stop) {
      picojson::object p;
      p["userId"] = picojson::value(user);
      const picojson::value r = call("127.0.0.2", "get_account_online_peers", p);
      (has(r, "p2pSessionId") ? sessions.done : sessions.failed)++;
    }
  });
  threads.emplace_back([&] {  // accounts with long names from one address
    sources from(3, 1);
    std::string user = from.new_device();
    for (long n = 0; !g_stop; ++n) {
      const std::string name = std::to_string(n) + std::string(4000, 'n');
      const picojson::value r = register_account(from.current(), user, name, false);
      if (!is_error(r)) {
        ++accounts.done;
        continue;
      }
      ++accounts.refused;
      // A fresh device of the address, when one is to be had.
      const std::string fresh = ::new_device(from.current());
      if (!fresh.empty()) user = fresh;
    }
  });
  threads.emplace_back([&] {  // fresh devices joining one account
    while (!g_stop) {
      const std::string user = join_sources.new_device();
      if (user.empty()) continue;
      const picojson::value r = register_account(join_sources.current(), user, "crowded", true);
      (is_error(r) ? joins.refused : joins.done)++;
    }
  });
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {  // recognitions never asked about
      sources from(30 + 10 * t, 10);
      const std::string large = words(77 + t, 256 * 1024);
      for (std::uint64_t n = 0; !g_stop;) {
        const std::string user = from.new_device();
        for (int i = 0; i < 20 && !user.empty() && !g_stop; ++i) {
          const reply r = send_request(from.current(),
                                       recognition_form(user, hex(++n + t * 1000000000ull), large));
          (r.status == 200 ? recognitions.done : recognitions.failed)++;
        }
      }
    });
  }
  threads.emplace_back([&] {  // drips
    const char* const kSources[] = {"127.0.0.50", "127.0.0.51", "127.0.0.52"};
    const std::string head = post_head("/service.php", "application/json", 1000) + "{";
    std::vector<std::unique_ptr<raw_connection>> open;
    for (long n = 0; !g_stop;) {
      for (auto& d : open) {
        if (!d->readable_within(0ms)) continue;
        ++drips.done;  // ended by the service
        d = std::make_unique<raw_connection>(g_port, kSources[n++ % 3]);
        d->send_text(head);
      }
      while (open.size() < 30) {
        open.push_back(std::make_unique<raw_connection>(g_port, kSources[n++ % 3]));
        open.back()->send_text(head);
      }
      pause_for(200ms);
      for (auto& d : open) d->send_text(" ");
    }
  });
  threads.emplace_back([&] {  // idle connections to the control socket
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, control.data(), std::min(control.size(), sizeof to.sun_path - 1));
    std::vector<int> open;
    while (!g_stop) {
      while (open.size() < 20) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
          if (fd >= 0) close(fd);
          ++idle.failed;
          break;
        }
        open.push_back(fd);
      }
      std::vector<pollfd> fds;
      for (int fd : open) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 100);
      for (size_t i = fds.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        close(open[i]);
        open.erase(open.begin() + static_cast<long>(i));
        ++idle.done;  // ended by the rendezvous stand-in
      }
    }
    for (int fd : open) close(fd);
  });

  threads.emplace_back([&] {  // new devices that never answer
    picojson::object p;
    p["requestTrustedStatus"] = picojson::value(1.0);
    while (!g_stop) {
      const picojson::value r = call("127.0.0.60", "login", p);
      (has(r, "userId") ? unanswered.done : unanswered.refused)++;
    }
  });
  threads.emplace_back([&] {  // devices of one address registering songs of their own
    sources from(70, 1);
    std::string user = from.new_device();
    for (long n = 0; !g_stop; n += 500) {
      const picojson::value r =
          call(from.current(), "upload_songs", songs_params(user, user, n, 500));
      if (has(r, "songsIds")) {
        registrations.done += 500;
        continue;
      }
      ++registrations.refused;
      const std::string fresh = ::new_device(from.current());
      if (!fresh.empty()) user = fresh;
    }
  });
  threads.emplace_back([&] {  // fresh devices uploading the largest fingerprints
    sources from(80, 10);
    for (std::uint32_t n = 0; !g_stop;) {
      const std::string user = from.new_device();
      if (user.empty()) continue;
      const picojson::value r =
          call(from.current(), "upload_songs", songs_params(user, user, 0, 20));
      if (!has(r, "songsIds")) continue;
      for (int i = 0; i < 20 && !g_stop; ++i) {
        // Each from the next of the ten addresses.
        const std::string source = "127.0.0." + std::to_string(80 + n % 10);
        const std::string local = std::to_string(i);
        const reply sent =
            send_request(source.c_str(),
                         form_request({{"upload_id", r.get("songsUploadIds").get(local).to_str()},
                                       {"data", ""},
                                       {"user", user},
                                       {"action", "fingerprint"},
                                       {"song", r.get("songsIds").get(local).to_str()}},
                                      "data", words(++n, 4u << 20)));
        (sent.status == 200 ? fingerprints.done : fingerprints.failed)++;
      }
    }
  });
  threads.emplace_back([&] {  // one device's playlists under new names
    const std::string user = new_device("127.0.0.90");
    for (long n = 0; !g_stop; ++n) {
      const picojson::value r =
          call("127.0.0.90", "upload_playlists", playlists_params(user, n, 1, 9000, 96));
      (has(r, "uploadedPlaylists") ? playlists.done : playlists.failed)++;
    }
  });

  threads.emplace_back([&] {  // the honest device's calls
    while (!g_stop) {
      picojson::object p;
      p["userId"] = picojson::value(honest);
      p["getUsers"] = picojson::value(true);
      const auto asked = clock_type::now();
      const picojson::value r = call(kHonest, "account_get_features", p);
      const double ms =
          std::chrono::duration<double, std::milli>(clock_type::now() - asked).count();
      std::lock_guard<std::mutex> guard(stats.lock);
      if (is_error(r)) {
        ++stats.calls_failed;
      } else {
        stats.call_ms.push_back(ms);
      }
      pause_for(200ms);
    }
  });
  threads.emplace_back([&] {  // the honest device's forms at 64 kbit/s
    const std::string played = words(5, 82688);
    for (std::uint64_t n = 0; !g_stop; ++n) {
      const std::string id = hex(0xabcdef00000000ull + n);
      const int recognised =
          send_paced(kHonest, recognition_form(honest, id, words(n, 2756)), 8000);
      picojson::object p;
      p["userId"] = picojson::value(honest);
      p["songId"] = picojson::value(id);
      p["media_type"] = picojson::value("fp");
      const bool answered = !is_error(call(kHonest, "song_recognize", p));
      const int stored = send_paced(kHonest,
                                    form_request({{"upload_id", upload_id},
                                                  {"fp", "yes"},
                                                  {"type", "fingerprint"},
                                                  {"media_type", "fp"},
                                                  {"data", ""},
                                                  {"user", honest},
                                                  {"action", "fingerprint"},
                                                  {"song", server_id}},
                                                 "data", played),
                                    8000);
      std::lock_guard<std::mutex> guard(stats.lock);
      ++(recognised == 200 && answered ? stats.recognitions : stats.recognitions_failed);
      ++(stored == 200 ? stats.played : stats.played_failed);
    }
  });
  threads.emplace_back([&] {  // the honest device's library and playlists
    for (long n = 0; !g_stop; n += 100) {
      const bool registered =
          has(call(kHonest, "upload_songs", songs_params(honest, "honest", n, 100)), "songsIds");
      const bool uploaded =
          has(call(kHonest, "upload_playlists", playlists_params(honest, 0, 20, 50, 32)),
              "uploadedPlaylists");
      {
        std::lock_guard<std::mutex> guard(stats.lock);
        ++(registered && uploaded ? stats.registrations : stats.registrations_failed);
      }
      pause_for(10s);
    }
  });
  threads.emplace_back([&] {  // the honest device's log-ins
    while (!g_stop) {
      const bool in = !is_error(register_account(kHonest, honest, "honest", true));
      {
        std::lock_guard<std::mutex> guard(stats.lock);
        ++(in ? stats.logins : stats.logins_failed);
      }
      pause_for(5s);
    }
  });

  auto report = [&](long at) {
    std::lock_guard<std::mutex> guard(stats.lock);
    std::printf(
        "%4ld s: database %.1f MB (%.1f MB more), service %ld KiB; %s\n"
        "        attacks: lookups %ld, accounts %ld made %ld refused, joins %ld made %ld refused, "
        "recognitions %ld taken %ld refused, drips %ld ended, idle control connections %ld "
        "ended, unanswered devices %ld made %ld refused, songs %ld registered %ld calls "
        "refused, largest fingerprints %ld taken %ld refused, playlists of 900 KB %ld taken\n"
        "        honest: calls %zu answered (median %.1f ms, 95%% %.1f ms, most %.1f ms) %ld "
        "failed, recognitions %ld %ld failed, played-song forms %ld %ld failed, log-ins %ld %ld "
        "failed, songs and playlists %ld %ld failed\n",
        at, (file_size(db) + file_size(db + "-wal")) / 1048576.0,
        (file_size(db) + file_size(db + "-wal") - db_before) / 1048576.0, resident_kib(web.pid()),
        table_rows(db).c_str(), sessions.done.load(), accounts.done.load(), accounts.refused.load(),
        joins.done.load(), joins.refused.load(), recognitions.done.load(),
        recognitions.failed.load(), drips.done.load(), idle.done.load(), unanswered.done.load(),
        unanswered.refused.load(), registrations.done.load(), registrations.refused.load(),
        fingerprints.done.load(), fingerprints.failed.load(), playlists.done.load(),
        stats.call_ms.size(), percentile(stats.call_ms, 0.5), percentile(stats.call_ms, 0.95),
        percentile(stats.call_ms, 1.0), stats.calls_failed, stats.recognitions,
        stats.recognitions_failed, stats.played, stats.played_failed, stats.logins,
        stats.logins_failed, stats.registrations, stats.registrations_failed);
    std::fflush(stdout);
  };
  const auto start = clock_type::now();
  for (long at = 30; at <= seconds; at += 30) {
    while (clock_type::now() < start + std::chrono::seconds(at)) std::this_thread::sleep_for(100ms);
    report(at);
  }
  while (clock_type::now() < start + std::chrono::seconds(seconds))
    std::this_thread::sleep_for(100ms);
  g_stop = true;
  for (std::thread& t : threads) t.join();
  report(seconds);

  const long grown = file_size(db) + file_size(db + "-wal") - db_before;
  const long resident = resident_kib(web.pid());
  std::lock_guard<std::mutex> guard(stats.lock);
  const bool fine = stats.calls_failed == 0 && stats.recognitions_failed == 0 &&
                    stats.played_failed == 0 && stats.logins_failed == 0 &&
                    stats.registrations_failed == 0 && stats.logins > 0 && stats.recognitions > 0 &&
                    stats.played > 0 && stats.registrations > 0 && grown < kMostGrowth &&
                    resident < kMostResidentKib;
  std::printf("webservice_abuse: %s\n",
              fine ? "the honest device was served, the database bounded" : "FAILED");
  return check && !fine ? 1 : 0;
}
