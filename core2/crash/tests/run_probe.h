// Runs the crash probe (tests/crash_probe.cpp) as a child process of the
// test and collects what it printed and how it ended. For tests only.
#ifndef HARMOVANTA_CORE2_CRASH_TESTS_RUN_PROBE_H_
#define HARMOVANTA_CORE2_CRASH_TESTS_RUN_PROBE_H_

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace core2 {
namespace testing {

struct probe_result {
  bool finished = false;  // false: killed after the time-out
  int status = 0;         // as waitpid reports it
  std::string out;        // standard output

  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  int signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
};

// Runs the probe with `args` and the environment of the test plus the
// crash folder and the endpoint. Waits 30 s at most; the probe's own
// children may outlive it and keep its output open, so the result comes
// when the probe itself has ended.
inline probe_result run_probe(const std::vector<std::string>& args, const std::string& crash_dir,
                              const std::string& error_url) {
  probe_result result;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "HV_PROBE_", 9) != 0) env.emplace_back(*e);
  env.push_back("HV_PROBE_CRASH_DIR=" + crash_dir);
  env.push_back("HV_PROBE_ERROR_URL=" + error_url);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts = {CRASH_PROBE_PATH};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_texts) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, CRASH_PROBE_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }

  // Waits on two events, the output and the probe's end (its pidfd turns
  // readable), never on a clock: the deadline only bounds the wait.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool open = true;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Without a pidfd (a kernel older than 5.3) the end is asked for as a
    // condition, every 20 ms, and waited for once the output has closed.
    if (ended < 0 && left > std::chrono::milliseconds(20)) left = std::chrono::milliseconds(20);
    pollfd watch[2] = {{ended, POLLIN, 0}, {open ? out[0] : -1, POLLIN, 0}};
    if (std::chrono::steady_clock::now() >= deadline ||
        (poll(watch, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)) {
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      break;
    }
    if (watch[1].revents != 0) {
      char buffer[4096];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) open = false;
    }
    const bool exited = ended >= 0 ? watch[0].revents != 0 : !open;
    if ((exited || ended < 0) && waitpid(pid, &result.status, exited ? 0 : WNOHANG) == pid) {
      result.finished = true;
      break;
    }
  }
  if (ended >= 0) close(ended);
  // What the probe wrote before it ended is in the pipe already.
  pollfd p{out[0], POLLIN, 0};
  while (open && poll(&p, 1, 0) > 0) {
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  return result;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CRASH_TESTS_RUN_PROBE_H_
