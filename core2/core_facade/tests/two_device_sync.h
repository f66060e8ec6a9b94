// Test helper: two devices of one account as sync_peer processes with
// homes of their own, against both stand-ins on 127.0.0.1, their libraries
// read from their files with SQLite: starting and stopping them, rounds in
// both directions, the edits of the conflict cases and their outcome, and
// a time of day that a test sets or steps while a device runs
// (tests/clock_shift.c). For the end-to-end tests only.
#ifndef HARMOVANTA_CORE2_CORE_FACADE_TESTS_TWO_DEVICE_SYNC_H_
#define HARMOVANTA_CORE2_CORE_FACADE_TESTS_TWO_DEVICE_SYNC_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/stand_in_processes.h"
#include "core/testing/tcp_gate.h"
#include "core_facade/tests/device_processes.h"
#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace testing {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kAsk{100};

// The wall clock of the machine (the stand-ins' clock), in seconds.
inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Waits until the wall clock has passed `mark` + `seconds`: the next
// change happens that much later in real time.
inline bool wait_past(double mark, double seconds) {
  return wait_until([&] { return wall_seconds() >= mark + seconds; }, 30s,
                    std::chrono::milliseconds(20));
}

inline std::string first_row(const std::vector<std::string>& rows) {
  return rows.empty() ? std::string("<none>") : rows[0];
}

class two_device_sync : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = std::make_unique<stand_in_processes>(dir_.path(), std::vector<std::string>{},
                                                    std::vector<std::string>{});
    ASSERT_TRUE(servers_->start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const char* log : {"Alpha", "Bravo", "webservice"}) {
      std::ifstream in(dir_.file(std::string(log) + ".log"));
      std::vector<std::string> kept;
      for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '\t' && line.find("PING") == std::string::npos &&
            line.find("ping ") == std::string::npos && line.find("STATUS") == std::string::npos)
          kept.push_back(line);
      std::printf("---- the last lines of %s.log\n", log);
      for (size_t i = kept.size() > 60 ? kept.size() - 60 : 0; i < kept.size(); ++i)
        std::printf("%s\n", kept[i].c_str());
    }
  }

  void make_device(device& d, const std::string& name, int songs) {
    d.name = name;
    d.home = dir_.path() / name;
    fs::create_directories(d.music());
    for (int n = 1; n <= songs; ++n) d.make_song(n);
  }

  // Starts (or starts again) the device and waits for "ready"; `prefix`
  // goes before the program (an environment for it).
  void start(device& d, const std::vector<std::string>& prefix = {},
             const std::string& service = std::string()) {
    d.process.reset();
    std::vector<std::string> args = prefix;
    const std::vector<std::string> rest = {
        HV_SYNC_PEER,       d.home.string(),
        "--service",        service.empty() ? servers_->service_url() : service,
        "--rendezvous",     servers_->rendezvous_address(),
        "--account",        "gig",
        "--password",       "order",
        "--device",         d.name,
        "--tick-ms",        "100",
        "--enable-logging", "--events"};
    args.insert(args.end(), rest.begin(), rest.end());
    d.process = std::make_unique<child>(args, dir_.file(d.name + ".log"));
    ASSERT_NO_FATAL_FAILURE(wait_ready(d));
  }

  void stop(device& d) {
    d.process->signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(d.process->wait_exit(60s, &status)) << d.name << " did not stop";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d.name << ": " << status;
    d.process.reset();
  }

  // A command of sync_peer's that answers "done".
  void run(device& d, const std::string& command) {
    const picojson::object done = d.process->ask(command, "done");
    auto ok = done.find("ok");
    ASSERT_TRUE(ok != done.end() && ok->second.is<bool>() && ok->second.get<bool>())
        << d.name << ": " << command;
  }

  // Both libraries hold the other's songs (the first sync has ended).
  bool first_sync_done() {
    return !a_.remote_titles().empty() && a_.remote_titles() == b_.local_titles() &&
           b_.remote_titles() == a_.local_titles();
  }

  void start_both(int a_songs, int b_songs, const std::vector<std::string>& b_prefix = {}) {
    ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", a_songs));
    ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", b_songs));
    ASSERT_NO_FATAL_FAILURE(start(a_));
    ASSERT_NO_FATAL_FAILURE(start(b_, b_prefix));
    ASSERT_TRUE(wait_until([&] { return first_sync_done(); }, 120s, kAsk))
        << "A holds " << a_.remote_titles().size() << " of B's songs, B "
        << b_.remote_titles().size() << " of A's";
  }

  // Rounds both ways until `settled` holds; false when it did not within
  // the limit.
  bool sync_until(const std::function<bool()>& settled, std::chrono::seconds limit = 120s) {
    auto next_round = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          if (settled()) return true;
          if (std::chrono::steady_clock::now() >= next_round) {
            a_.process->send("sync");
            b_.process->send("sync");
            next_round = std::chrono::steady_clock::now() + 3s;
          }
          return false;
        },
        limit, kAsk);
  }

  // As sync_until, with `first` asking first: its round ends (or `settled`
  // holds) before the other device is asked.
  bool sync_until_first(device& first, const std::function<bool()>& settled,
                        std::chrono::seconds limit = 120s) {
    const std::size_t from = first.process->line_count();
    first.process->send("sync");
    if (!wait_until([&] { return settled() || round_ended(first, from); }, 90s, kAsk)) return false;
    return sync_until(settled, limit);
  }

  // How many lines of the device's log hold `text`.
  std::size_t log_lines_with(const device& d, const std::string& text) {
    std::ifstream in(dir_.file(d.name + ".log"));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  // The service's address behind a gate that refuses connections until it
  // opens (null, with a failure, when the gate could not be made).
  std::unique_ptr<tcp_gate> gated_service(std::string& url) {
    const std::string direct = servers_->service_url();
    const std::size_t colon = direct.rfind(':');
    EXPECT_NE(colon, std::string::npos) << direct;
    if (colon == std::string::npos) return nullptr;
    auto gate = std::make_unique<tcp_gate>(std::atoi(direct.c_str() + colon + 1));
    EXPECT_NE(gate->port(), 0);
    if (gate->port() == 0) return nullptr;
    url = direct.substr(0, colon + 1) + std::to_string(gate->port());
    return gate;
  }

  // Two more rounds each way have ended (each device's transfer from the
  // other ended, merged or with nothing to send) and `still` holds after
  // them.
  bool stays_after_two_rounds(const std::function<bool()>& still) {
    for (int round = 0; round < 2; ++round) {
      const std::size_t from_a = a_.process->line_count(), from_b = b_.process->line_count();
      a_.process->send("sync");
      b_.process->send("sync");
      const bool ended =
          wait_until([&] { return round_ended(a_, from_a) && round_ended(b_, from_b); }, 60s, kAsk);
      if (!ended || !still()) return false;
    }
    return true;
  }
  // Whether the device reported the end of a database transfer (merged, or
  // a failure such as nothing to send) from its `from`-th line on.
  static bool round_ended(device& d, std::size_t from) {
    for (const std::string& line : d.process->lines(from)) {
      if (line.compare(0, 6, "event ") != 0) continue;
      picojson::value v;
      if (!parse_json(line.substr(6), v) || !v.is<picojson::object>()) continue;
      const double code = number_of(v.get<picojson::object>(), "sync");
      if (v.get<picojson::object>().count("sync") != 0 && code != 1) return true;
    }
    return false;
  }

  // The environment of a device whose time of day runs `seconds` ahead.
  static std::vector<std::string> clock_ahead(int seconds) {
    return preloaded_clock("HARMOVANTA_CLOCK_SHIFT_S=" + std::to_string(seconds));
  }
  // The environment of a device whose time of day is moved by what the
  // file `name` under the test's folder holds (set_clock), which the test
  // may change while the device runs; the file starts at `seconds`.
  std::vector<std::string> clock_from_file(const std::string& name, std::int64_t seconds) {
    write_clock(name, seconds, O_CREAT);
    return preloaded_clock("HARMOVANTA_CLOCK_SHIFT_FILE=" + dir_.file(name));
  }
  // The same, in a boot of its own (the kernel's boot id that the device
  // reads is `boot`): as after a reboot.
  std::vector<std::string> clock_from_file_in_boot(const std::string& name, std::int64_t seconds,
                                                   const std::string& boot) {
    std::vector<std::string> env = clock_from_file(name, seconds);
    env.push_back("HARMOVANTA_BOOT_ID=" + boot);
    return env;
  }
  // Sets, or steps, the time of day of the devices started with
  // clock_from_file(name): from now on it reads `seconds` off the machine's.
  void set_clock(const std::string& name, std::int64_t seconds) { write_clock(name, seconds, 0); }
  void write_clock(const std::string& name, std::int64_t seconds, int create) {
    const std::string path = dir_.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | create, 0644);
    ASSERT_GE(fd, 0) << path;
    // One aligned eight-byte write: the devices read the old value or the new.
    EXPECT_EQ(::pwrite(fd, &seconds, sizeof seconds, 0), static_cast<ssize_t>(sizeof seconds));
    ::close(fd);
  }
  static std::vector<std::string> preloaded_clock(const std::string& setting) {
    std::vector<std::string> shifted = {"env", "LD_PRELOAD=" HV_CLOCK_SHIFT, setting};
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer's runtime must otherwise come first in the preload list.
    shifted.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                      (asan != nullptr && asan[0] != '\0' ? ":" : "") + "verify_asan_link_order=0");
    return shifted;
  }

  // B edits the year of `kept` to `b_year` and the year of `deleted`; 3 s
  // later A edits the year of `kept` to `a_year` and deletes `deleted`.
  void edit_then_later(const std::string& kept, const std::string& deleted,
                       const std::string& b_year, const std::string& a_year) {
    ASSERT_NO_FATAL_FAILURE(run(b_, "edit year " + b_year + " " + kept));
    ASSERT_NO_FATAL_FAILURE(run(b_, "edit year 1980 " + deleted));
    const double edited_at = wall_seconds();
    ASSERT_TRUE(wait_past(edited_at, 3));
    ASSERT_NO_FATAL_FAILURE(run(a_, "edit year " + a_year + " " + kept));
    ASSERT_NO_FATAL_FAILURE(run(a_, "delete " + deleted));
  }
  // After the rounds both keep A's year `a_year` of `kept` and neither
  // holds `deleted`, and two more rounds change nothing.
  void expect_the_later_edits_win(const std::string& kept, const std::string& deleted,
                                  const std::string& a_year) {
    auto settled = [&] {
      return year_of(a_, kept) == a_year && year_of(b_, kept) == a_year && !holds(a_, deleted) &&
             !holds(b_, deleted);
    };
    auto describe = [&] {
      return "year of " + kept + ": A " + year_of(a_, kept) + ", B " + year_of(b_, kept) + "; " +
             deleted + " on A: " + std::to_string(holds(a_, deleted)) +
             ", on B: " + std::to_string(holds(b_, deleted));
    };
    EXPECT_TRUE(sync_until(settled)) << describe();
    EXPECT_TRUE(stays_after_two_rounds(settled)) << describe();
  }

  std::string year_of(device& d, const std::string& title) {
    return first_row(query(d.db(), {"SELECT song_year FROM songs WHERE song_title = ?", {title}}));
  }
  bool holds(device& d, const std::string& title) {
    return !query(d.db(), {"SELECT song_id FROM songs WHERE song_title = ?", {title}}).empty();
  }
  long long last_change(device& d) {
    return std::atoll(first_row(query(d.db(), "SELECT MAX(cl_id) FROM change_log")).c_str());
  }

  temp_dir dir_;
  std::unique_ptr<stand_in_processes> servers_;
  device a_, b_;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_TESTS_TWO_DEVICE_SYNC_H_
