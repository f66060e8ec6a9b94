// sync_round_bench: whole sync rounds between two devices that run as
// separate processes (sync_peer) on 127.0.0.1 with the two stand-ins, as a
// user's devices do: the web lookup, the rendezvous introduction, the
// diff on the serving device, the transfer through the peer-to-peer
// library and the merge on the receiving one. (sync_bench times the diff
// and the merge alone, in one process.)
//
//   first sync    a library of N songs (20,000; made up by library_fill)
//                 pulled into an empty one: the diff (from the serving
//                 device's feeding bit to the first received bytes), the
//                 transfer (to the last growth of the received file), the
//                 merge (to the receiver's "merged" state), the peak memory
//                 of both processes; baseline: a copy of the library file.
//   incremental   100 songs changed in a library of M songs (50,000) that
//                 the other device holds already: from the firing of the
//                 receiver's sync timer to the end of its merge (goal: under
//                 1 s); baseline: one read of every song's title on the
//                 receiving library.
//
//   sync_round_bench [N [M]]
//
// Times come from the devices' events (sync_peer --events) on the
// machine's monotonic clock. A round includes the rendezvous servers'
// introduction: the serving device hears of the session at once.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/stand_in_processes.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

namespace fs = boost::filesystem;
using core2::testing::child;
using core2::testing::wait_until;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch())
      .count();
}

// The first column of the first row of `sql` on a library file (-1 when
// there is none); statements that change the file run to their end.
long long one_number(const std::string& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  long long value = -1;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      int step = sqlite3_step(s);
      if (step == SQLITE_ROW) value = sqlite3_column_int64(s, 0);
      if (step == SQLITE_DONE) value = sqlite3_changes(db);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

// kB of a line of /proc/<pid>/status.
long status_kb(pid_t pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// The events a device printed from line `from` on: (t, value) of each
// event of one kind.
std::vector<std::pair<long long, int>> events(child& c, const char* kind, size_t from) {
  std::vector<std::pair<long long, int>> out;
  for (const std::string& line : c.lines(from)) {
    picojson::value v;
    if (line.compare(0, 6, "event ") != 0 || !core2::parse_json(line.substr(6), v) ||
        !v.is<picojson::object>())
      continue;
    const picojson::object& o = v.get<picojson::object>();
    auto t = o.find("t");
    auto value = o.find(kind);
    if (t != o.end() && value != o.end() && value->second.is<double>())
      out.emplace_back(static_cast<long long>(t->second.get<double>()),
                       static_cast<int>(value->second.get<double>()));
  }
  return out;
}

// Watches the receiver's cache folder for its received file: the time
// its size last grew.
class growth_watch {
 public:
  explicit growth_watch(fs::path cache) : _cache(std::move(cache)) {
    _thread = std::thread([this] {
      std::uintmax_t size = 0;
      while (!_stop) {
        boost::system::error_code ec;
        for (fs::directory_iterator it(_cache, ec), end; !ec && it != end; it.increment(ec)) {
          if (it->path().extension() != ".db") continue;
          const std::uintmax_t now = fs::file_size(it->path(), ec);
          if (!ec && now > size) {
            size = now;
            _last_growth = now_ms();
            _bytes = static_cast<long long>(size);
          }
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~growth_watch() {
    _stop = true;
    _thread.join();
  }
  long long last_growth() const { return _last_growth; }
  long long bytes() const { return _bytes; }

 private:
  fs::path _cache;
  std::atomic<bool> _stop{false};
  std::atomic<long long> _last_growth{0};
  std::atomic<long long> _bytes{0};
  std::thread _thread;
};

class bench_run {
 public:
  bool start_servers() { return servers_.start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER); }

  fs::path data(const std::string& home) const {
    return dir_.path() / home / ".local" / "share" / "Harmovanta";
  }
  std::string db(const std::string& home) const { return (data(home) / "harmovanta.db").string(); }

  bool fill(const std::string& home, int songs) {
    fs::create_directories(data(home));
    child filler({HV_LIBRARY_FILL, data(home).string(), std::to_string(songs)},
                 dir_.file(home + "-fill.log"));
    int status = 0;
    return filler.wait_exit(600s, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::unique_ptr<child> device(const std::string& home, const std::string& account) {
    auto peer = std::make_unique<child>(
        std::vector<std::string>{HV_SYNC_PEER, (dir_.path() / home).string(), "--service",
                                 servers_.service_url(), "--rendezvous",
                                 servers_.rendezvous_address(), "--account", account, "--device",
                                 home, "--library-only", "--events", "--tick-ms", "100"},
        dir_.file(home + ".log"));
    std::string line;
    if (!peer->wait_line("ready ", &line, 900s)) {
      std::fprintf(stderr, "%s did not come up (log: %s)\n", home.c_str(),
                   dir_.file(home + ".log").c_str());
      return nullptr;
    }
    return peer;
  }

  const core2::testing::temp_dir& dir() const { return dir_; }

 private:
  core2::testing::temp_dir dir_;
  core2::testing::stand_in_processes servers_{dir_.path(), {}, {}};
};

// The first event of `kind` at or after `after` whose value satisfies
// `want`; 0 when none.
template <typename Want>
long long first_event(child& c, const char* kind, long long after, Want want) {
  for (const auto& e : events(c, kind, 0))
    if (e.first >= after && want(e.second)) return e.first;
  return 0;
}

bool first_sync(bench_run& run, int songs) {
  std::printf("first sync of %d songs into an empty library\n", songs);
  if (!run.fill("serving", songs)) return false;
  auto start = clock_type::now();
  fs::copy_file(run.db("serving"), run.dir().file("copy.db"));
  const double copy_ms = core2::bench::milliseconds_since(start);

  std::unique_ptr<child> serving = run.device("serving", "first");
  if (!serving) return false;
  growth_watch watch(run.data("receiving") / "cache");
  std::unique_ptr<child> receiving = run.device("receiving", "first");
  if (!receiving) return false;
  const std::string db = run.db("receiving");
  if (!wait_until(
          [&] {
            return one_number(db, "SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") ==
                   songs;
          },
          900s, 200ms)) {
    std::fprintf(stderr, "the receiving library did not get the %d songs\n", songs);
    return false;
  }
  // The rows are there before the merge has ended: its end is the
  // receiver's "merged" state.
  const long long received = first_event(*receiving, "sync", 0, [](int c) { return c == 1; });
  long long merged = 0;
  if (!wait_until(
          [&] {
            merged = first_event(*receiving, "sync", received, [](int c) { return c == 0; });
            return merged != 0;
          },
          60s, 10ms)) {
    std::fprintf(stderr, "the receiver did not report the merge's end\n");
    return false;
  }
  const long long feeding =
      first_event(*serving, "status", 0, [](int bits) { return (bits & 32) != 0; });
  const long long fired = [&] {
    long long last = 0;
    for (const auto& e : events(*receiving, "timer", 0))
      if (e.second == 0 && e.first <= received) last = e.first;
    return last;
  }();
  const long long transferred = watch.last_growth();
  std::printf("  timer fired -> diff asked: %lld ms\n", feeding - fired);
  std::printf("  diff: %lld ms\n", received - feeding);
  std::printf("  transfer of %lld bytes: %lld ms\n", watch.bytes(), transferred - received);
  std::printf("  merge: %lld ms\n", merged - transferred);
  std::printf("  whole round (timer fired -> merged): %lld ms\n", merged - fired);
  std::printf("  peak memory: serving %ld kB, receiving %ld kB\n",
              status_kb(serving->pid(), "VmHWM"), status_kb(receiving->pid(), "VmHWM"));
  std::printf("  baseline: a copy of the library file: %.1f ms; the round is %.1f x it\n", copy_ms,
              copy_ms > 0 ? static_cast<double>(merged - fired) / copy_ms : 0.0);
  return true;
}

bool incremental(bench_run& run, int songs) {
  std::printf("incremental round: 100 changed songs in a library of %d\n", songs);
  if (!run.fill("editing", songs)) return false;
  std::unique_ptr<child> editing = run.device("editing", "incremental");
  if (!editing) return false;
  std::unique_ptr<child> holding = run.device("holding", "incremental");
  if (!holding) return false;
  const std::string db = run.db("holding");
  auto remote = [&](const char* where) {
    return one_number(
        db, std::string("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL") + where);
  };
  if (!wait_until([&] { return remote("") == songs; }, 900s, 200ms)) {
    std::fprintf(stderr, "the holding library did not get the %d songs\n", songs);
    return false;
  }
  // Both rounds of the first sync settle (each device also pulls from the
  // other, and no timer is pending) before the change.
  if (!wait_until(
          [&] {
            const picojson::object a = editing->ask("state", "state");
            const picojson::object b = holding->ask("state", "state");
            auto idle = [](const picojson::object& s) {
              auto value = [&s](const char* key) {
                auto it = s.find(key);
                return it != s.end() && it->second.is<double>()
                           ? static_cast<int>(it->second.get<double>())
                           : -1;
              };
              return value("sessions") == 0 && value("timer_flags") == 0 &&
                     (value("status") & (8 | 32)) == 0;
            };
            return idle(a) && idle(b);
          },
          300s, 500ms))
    return false;

  const std::string edited = run.db("editing");
  if (one_number(edited,
                 "UPDATE songs SET song_title = song_title || ' (live)' WHERE song_id IN (SELECT "
                 "song_id FROM songs ORDER BY song_id LIMIT 100)") != 100)
    return false;
  const size_t from = holding->line_count();
  growth_watch watch(run.data("holding") / "cache");
  const long long asked = now_ms();
  holding->send("sync");
  if (!wait_until([&] { return remote(" AND song_title LIKE '% (live)'") == 100; }, 300s, 50ms)) {
    std::fprintf(stderr, "the 100 changed songs did not arrive\n");
    return false;
  }
  // The rows are there before the merge has ended: its end is the
  // receiver's "merged" state.
  long long fired = 0, merged = 0;
  wait_until(
      [&] {
        for (const auto& e : events(*holding, "timer", from))
          if (e.second == 0 && e.first >= asked && fired == 0) fired = e.first;
        for (const auto& e : events(*holding, "sync", from))
          if (e.second == 0 && fired != 0 && e.first >= fired && merged == 0) merged = e.first;
        return merged != 0;
      },
      60s, 10ms);
  if (merged == 0) {
    std::fprintf(stderr, "the receiver did not report the merge's end\n");
    return false;
  }

  auto start = clock_type::now();
  one_number(db, "SELECT COUNT(DISTINCT song_title) FROM songs");
  const double read_ms = core2::bench::milliseconds_since(start);
  long long received = 0;
  for (const auto& e : events(*holding, "sync", from))
    if (e.second == 1 && e.first >= fired && received == 0) received = e.first;
  std::printf("  timer fired -> merged: %lld ms (goal: under 1000 ms)\n", merged - fired);
  std::printf("    of which the introduction and the diff (-> first bytes): %lld ms\n",
              received - fired);
  std::printf("    the transfer of %lld bytes (first bytes -> last growth): %lld ms\n",
              watch.bytes(), watch.last_growth() - received);
  std::printf("    the merge and its follow-ups (last growth -> merged): %lld ms\n",
              merged - watch.last_growth());
  std::printf("  baseline: one read of every title: %.1f ms; the round is %.1f x it\n", read_ms,
              read_ms > 0 ? static_cast<double>(merged - fired) / read_ms : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int first = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int second = argc > 2 ? std::atoi(argv[2]) : 50000;
  if (first <= 0 || second <= 100) {
    std::fprintf(stderr, "usage: %s [songs of the first sync [songs of the incremental round]]\n",
                 argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench_run run;
  if (!run.start_servers()) {
    std::fprintf(stderr, "the stand-ins did not start\n");
    return 1;
  }
  bool ok = first_sync(run, first);
  ok = incremental(run, second) && ok;
  return ok ? 0 : 1;
}
