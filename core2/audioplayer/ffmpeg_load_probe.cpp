#include "audioplayer/ffmpeg_load_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audioplayer/ffmpeg_library.h"
#include "utils/spawn_owners.h"

extern char** environ;

namespace core2 {
namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// The command line of the copy: the program's name and this option.
constexpr char kProbeOption[] = "--ffmpeg-load-probe";
// Where the copy writes its answer.
constexpr int kAnswerFd = 3;
// The answer: the first line once the copy begins its load, then one of
// the others.
constexpr char kBegun[] = "begun\n";
constexpr char kUsable[] = "usable\n";
constexpr char kUnusable[] = "unusable: ";  // the reason follows, on one line
// The most of an answer that is kept (the loader's error names a file).
constexpr std::size_t kMaxAnswer = 8192;
// The most of /proc/self/environ that is read: more than the kernel lets
// a program start with.
constexpr std::size_t kMaxEnvironment = 16u << 20;

// An owner of a file descriptor.
class descriptor {
 public:
  explicit descriptor(int fd = -1) : _fd(fd) {}
  ~descriptor() { reset(); }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return _fd; }
  void reset() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

 private:
  int _fd;
};

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The copy's whole run. It runs before every other constructor of the
// program (101 is the first priority a program may use) and never returns
// into the program: nothing of the program has started, nothing is logged.
__attribute__((constructor(101))) void run_probe_copy(int argc, char** argv, char**) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr || std::strcmp(argv[1], kProbeOption) != 0)
    return;
  // Started by hand, without the pipe: nothing to answer to.
  struct stat answer;
  if (::fstat(kAnswerFd, &answer) != 0 || !S_ISFIFO(answer.st_mode)) ::_exit(2);
  // A damaged library may end the copy: that is an answer, not a crash to
  // keep a core dump of; and the copy ends with the process that waits.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  write_all(kAnswerFd, kBegun, sizeof kBegun - 1);
  ffmpeg_calls calls{};
  std::string error;
  std::string text = kUsable;
  if (!load_ffmpeg_here(&calls, &error)) {
    std::replace(error.begin(), error.end(), '\n', ' ');
    text = kUnusable + error + "\n";
  }
  write_all(kAnswerFd, text.data(), text.size());
  ::_exit(0);
}

// Reads what is in the pipe now; false once it is at its end.
bool read_answer(int fd, std::string* answer) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = kMaxAnswer > answer->size() ? kMaxAnswer - answer->size() : 0;
      answer->append(buffer, std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string describe_end(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "by signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "?") + ")";
  }
  return "with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

ffmpeg_probe_result probe_ffmpeg_load(milliseconds limit,
                                      const std::vector<std::string>& environment) {
  const clock_type::time_point start = clock_type::now();
  const clock_type::time_point deadline = start + limit;
  ffmpeg_probe_result result;
  const auto finish = [&](ffmpeg_probe_result::outcome_kind outcome, std::string reason) {
    result.outcome = outcome;
    result.reason = std::move(reason);
    result.elapsed = std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
    return result;
  };

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return finish(ffmpeg_probe_result::not_run,
                  std::string("no pipe for a trial load: ") + std::strerror(errno));
  descriptor reader(ends[0]);
  descriptor writer(ends[1]);
  ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);

  spawn_actions actions;
  // The answer's descriptor first: the opens below may take the pipe's
  // number. Nothing else of this process reaches the copy.
  posix_spawn_file_actions_adddup2(&actions.actions, writer.get(), kAnswerFd);
  posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, kAnswerFd + 1);
  // No signal blocked or ignored: a fault in the loader ends the copy as
  // it would end this process.
  spawn_attributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> texts = environment;
  std::vector<char*> envp;
  envp.reserve(texts.size() + 1);
  for (std::string& text : texts) envp.push_back(&text[0]);
  envp.push_back(nullptr);
  std::string name = program_invocation_name != nullptr ? program_invocation_name : "";
  std::string option = kProbeOption;
  char* const argv[] = {&name[0], &option[0], nullptr};

  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions.actions,
                                    &attributes.attributes, argv, envp.data());
  writer.reset();
  if (spawned != 0)
    return finish(ffmpeg_probe_result::not_run,
                  std::string("cannot start a copy of the program: ") + std::strerror(spawned));

  // Waits on the copy's answer and its end (its pidfd turns readable);
  // without a pidfd (a kernel older than 5.3) the end is asked for every
  // 20 ms.
  const descriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  std::string answer;
  bool reading = true;
  bool reaped = false;
  bool known = false;  // whether `status` tells how the copy ended
  int status = 0;
  while (!reaped) {
    long long left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) break;
    if (ended.get() < 0) left = std::min(left, 20LL);
    pollfd events[2] = {{ended.get(), POLLIN, 0}, {reading ? reader.get() : -1, POLLIN, 0}};
    if (::poll(events, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (reading) reading = read_answer(reader.get(), &answer);
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) reaped = known = true;
    // Reaped by the system (SIGCHLD ignored): how it ended is unknown.
    if (done < 0 && errno == ECHILD) reaped = true;
  }
  const bool timed_out = !reaped;
  if (timed_out) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // What the copy wrote before it ended.
  if (reading) read_answer(reader.get(), &answer);

  const std::string limit_text = std::to_string(limit.count()) + " ms";
  if (timed_out)
    return finish(ffmpeg_probe_result::unusable,
                  "a trial load of FFmpeg's libraries in a copy of the program did not end "
                  "within " +
                      limit_text);
  if (!starts_with(answer, kBegun))
    return finish(ffmpeg_probe_result::not_run,
                  "the copy of the program ended " +
                      (known ? describe_end(status) : std::string("in an unknown way")) +
                      " before it began the trial load");
  const std::string verdict = answer.substr(sizeof kBegun - 1);
  if (verdict == kUsable && (!known || (WIFEXITED(status) && WEXITSTATUS(status) == 0)))
    return finish(ffmpeg_probe_result::usable, std::string());
  if (starts_with(verdict, kUnusable)) {
    std::string reason = verdict.substr(sizeof kUnusable - 1);
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return finish(ffmpeg_probe_result::unusable, reason);
  }
  return finish(ffmpeg_probe_result::unusable,
                "a trial load of FFmpeg's libraries in a copy of the program ended " +
                    (known ? describe_end(status) : std::string("in an unknown way")) +
                    " without an answer: a library is damaged");
}

std::vector<std::string> startup_environment() {
  std::vector<std::string> variables;
  const descriptor file(::open("/proc/self/environ", O_RDONLY | O_CLOEXEC));
  std::string text;
  bool complete = false;
  while (file.get() >= 0 && text.size() <= kMaxEnvironment) {
    char buffer[65536];
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (complete) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\0', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) variables.emplace_back(text, at, end - at);
      at = end + 1;
    }
    return variables;
  }
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
    variables.emplace_back(*variable);
  return variables;
}

}  // namespace core2
