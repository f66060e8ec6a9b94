// Runs the crash probe (tests/crash_probe.cpp) as a child process of the
// test and collects what it printed and how it ended. For tests only.
#ifndef HARMOVANTA_CORE2_CRASH_TESTS_RUN_PROBE_H_
#define HARMOVANTA_CORE2_CRASH_TESTS_RUN_PROBE_H_

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool open = true;
  for (;;) {
    if (open) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
        if (n <= 0) open = false;
      }
    } else {
      usleep(20 * 1000);
    }
    if (waitpid(pid, &result.status, WNOHANG) == pid) {
      result.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      break;
    }
  }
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
