// Test and benchmark helper: a program started as a child process - a
// stand-in server or a sync_peer device - with its standard input a pipe
// for commands, its standard output read line by line on a thread of its
// own, and its standard error appended to a log file. The destructor
// kills a child that still runs.
//
//   testing::child peer({HV_SYNC_PEER, home}, dir.file("peer.log"));
//   std::string line;
//   ASSERT_TRUE(peer.wait_line("ready ", &line, 180s));
//   picojson::object state = peer.ask("state", "state");
//
// Threads: one test thread; the reader thread only appends lines.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_PEER_PROCESS_H_
#define HARMOVANTA_CORE2_CORE_TESTING_PEER_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "utils/json_text.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace testing {

// A program the test started: its standard input is a pipe the test
// writes commands to, its standard output is read line by line on a
// thread of its own, its standard error goes to a log file.
class child {
 public:
  // The child dies with the thread that made it (a test or benchmark
  // killed halfway leaves no process behind).
  child(const std::vector<std::string>& argv, const std::string& log) : _log(log) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    _pid = fork();
    if (_pid == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (err >= 0) dup2(err, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (err >= 0) close(err);
    close(in[0]);
    close(out[1]);
    _stdin = in[1];
    _reader = std::thread([this, fd = out[0]] { read_lines(fd); });
  }
  ~child() {
    if (running()) {
      kill(_pid, SIGCONT);
      kill(_pid, SIGKILL);
      int status = 0;
      waitpid(_pid, &status, 0);
    }
    if (_stdin >= 0) close(_stdin);
    if (_reader.joinable()) _reader.join();
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return _pid; }
  bool running() const { return _pid > 0 && !_exited; }
  const std::string& log() const { return _log; }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void signal(int number) { ASSERT_EQ(kill(_pid, number), 0); }

  // The next line from the `from`-th on that begins with `prefix`; its
  // index goes to `at`. False when none came within `limit`.
  bool wait_line(const std::string& prefix, std::string* line, std::chrono::seconds limit,
                 size_t from = 0, size_t* at = nullptr) {
    std::unique_lock<std::mutex> hold(_lock);
    bool found = _changed.wait_for(hold, limit, [&] {
      for (size_t i = from; i < _lines.size(); ++i) {
        if (_lines[i].compare(0, prefix.size(), prefix) == 0) {
          *line = _lines[i];
          if (at != nullptr) *at = i;
          return true;
        }
      }
      return _closed;
    });
    return found && line->compare(0, prefix.size(), prefix) == 0;
  }
  // The lines read so far, from the `from`-th on.
  std::vector<std::string> lines(size_t from = 0) {
    std::lock_guard<std::mutex> hold(_lock);
    if (from >= _lines.size()) return {};
    return std::vector<std::string>(_lines.begin() + static_cast<std::ptrdiff_t>(from),
                                    _lines.end());
  }
  size_t line_count() {
    std::lock_guard<std::mutex> hold(_lock);
    return _lines.size();
  }
  // Sends `command` and waits for its answer line "<kind> {json}".
  picojson::object ask(const std::string& command, const std::string& kind) {
    const size_t from = line_count();
    send(command);
    std::string line;
    EXPECT_TRUE(wait_line(kind + " ", &line, std::chrono::seconds(60), from))
        << command << " unanswered";
    picojson::value v;
    if (!parse_json(line.substr(std::min(line.size(), kind.size() + 1)), v) ||
        !v.is<picojson::object>())
      return picojson::object();
    return v.get<picojson::object>();
  }
  // Waits for the end of the process within `limit`; its wait status.
  bool wait_exit(std::chrono::seconds limit, int* status) {
    const bool ended = wait_until(
        [&] {
          if (_exited) return true;
          int s = 0;
          if (waitpid(_pid, &s, WNOHANG) == _pid) {
            _status = s;
            _exited = true;
          }
          return _exited;
        },
        limit);
    *status = _status;
    return ended;
  }

 private:
  void read_lines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      std::string::size_type end;
      std::lock_guard<std::mutex> hold(_lock);
      while ((end = pending.find('\n')) != std::string::npos) {
        _lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
      _changed.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> hold(_lock);
    _closed = true;
    _changed.notify_all();
  }

  std::string _log;
  pid_t _pid = -1;
  int _stdin = -1;
  bool _exited = false;
  int _status = 0;
  std::thread _reader;
  std::mutex _lock;
  std::condition_variable _changed;
  std::vector<std::string> _lines;  // guarded by _lock
  bool _closed = false;             // guarded by _lock
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_PEER_PROCESS_H_
