#include "crash/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "utils/log.h"

namespace core2 {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGBUS",  "SIGFPE",
                                        "SIGILL",  "SIGABRT", "SIGTRAP"};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Room for the handler, the unwinder and the sanitizers' instrumentation.
constexpr std::size_t kStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;
// A second crashing thread waits up to this many rounds of 100 ms for the
// first one to finish the dump and end the process.
constexpr int kWaitRounds = 100;

// Everything the signal handler reads, prepared at installation.
struct handler_state {
  char dump_path[PATH_MAX];
  char partial_path[PATH_MAX];
  struct sigaction previous[kSignalCount];
  stack_t previous_stack;
  void* stack = nullptr;
  // The thread that writes the dump; 0 until a crash.
  std::atomic<pid_t> crashing_thread{0};
  char copy_buffer[4096];
};

static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler needs a lock-free atomic");
static_assert(std::atomic<handler_state*>::is_always_lock_free,
              "the handler needs a lock-free atomic");

std::atomic<handler_state*> g_state{nullptr};

pid_t current_thread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

const char* signal_name(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return kSignalNames[i];
  return "?";
}

std::uintptr_t instruction_pointer(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Writes the dump's lines with write(2) alone; the first failed write
// spoils the dump.
class dump_writer {
 public:
  explicit dump_writer(int fd) : _fd(fd) {}

  bool ok() const { return _ok; }

  void bytes(const char* data, std::size_t size) {
    while (_ok && size > 0) {
      ssize_t n = ::write(_fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        _ok = false;
        return;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  void text(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    bytes(s, n);
  }

  void decimal(long long value) {
    char digits[24];
    int at = sizeof digits;
    unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    do {
      digits[--at] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (value < 0) digits[--at] = '-';
    bytes(digits + at, sizeof digits - static_cast<std::size_t>(at));
  }

  void hex(std::uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    int at = sizeof digits;
    do {
      digits[--at] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    bytes(digits + at, sizeof digits - static_cast<std::size_t>(at));
  }

  void field(const char* label, long long value) {
    text(label);
    decimal(value);
    text("\n");
  }

  void hex_field(const char* label, std::uintptr_t value) {
    text(label);
    hex(value);
    text("\n");
  }

 private:
  int _fd;
  bool _ok = true;
};

// Appends the file's bytes; a file that cannot be read adds nothing.
void copy_file(dump_writer& out, const char* path, char* buffer, std::size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.bytes(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
}

// Writes the dump under its partial name and renames it once complete.
// Async-signal-safe.
void write_dump(handler_state& state, int sig, const siginfo_t* info, const void* context) {
  int fd = open(state.partial_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  dump_writer out(fd);
  out.text("Harmovanta crash dump 1\n");
  out.text("signal: ");
  out.decimal(sig);
  out.text(" ");
  out.text(signal_name(sig));
  out.text("\n");
  int code = info != nullptr ? info->si_code : 0;
  out.field("code: ", code);
  // For a signal that another process or thread sent, the field holds the
  // sender, not an address.
  out.hex_field("address: ", code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  out.hex_field("instruction: ", instruction_pointer(context));
  out.field("pid: ", getpid());
  out.field("thread: ", current_thread());
  out.text("backtrace:\n");
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) out.hex_field("", reinterpret_cast<std::uintptr_t>(frames[i]));
  out.text("maps:\n");
  copy_file(out, "/proc/self/maps", state.copy_buffer, sizeof state.copy_buffer);
  out.text("end\n");
  bool complete = out.ok() && (fsync(fd) == 0 || errno == EINVAL);
  close(fd);
  if (complete && rename(state.partial_path, state.dump_path) == 0) return;
  unlink(state.partial_path);
}

void reset_to_default() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  int saved_errno = errno;
  pid_t self = current_thread();
  handler_state* state = g_state.load(std::memory_order_acquire);
  if (state != nullptr) {
    pid_t first = 0;
    if (state->crashing_thread.compare_exchange_strong(first, self)) {
      write_dump(*state, sig, info, context);
    } else if (first == self) {
      // The handler itself crashed: give up the dump.
      unlink(state->partial_path);
    } else {
      timespec pause{0, 100 * 1000 * 1000};
      for (int i = 0; i < kWaitRounds; ++i) nanosleep(&pause, nullptr);
    }
  }
  // Die by the signal: with the default action back, the signal sent here
  // arrives as soon as the handler returns (a fault would also recur when
  // its instruction runs again, but a trap's would not).
  reset_to_default();
  syscall(SYS_tgkill, getpid(), self, sig);
  errno = saved_errno;
}

bool copy_path(const std::string& from, char (&to)[PATH_MAX]) {
  if (from.size() >= PATH_MAX) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

}  // namespace

crash_handler::crash_handler(const boost::filesystem::path& dump_dir) {
  _installed = install(dump_dir);
}

crash_handler::~crash_handler() {
  if (_installed) uninstall();
}

bool crash_handler::install(const boost::filesystem::path& dump_dir) {
  if (g_state.load() != nullptr) {
    write_error_log("crash_handler::install: another crash handler is installed");
    return false;
  }
  if (dump_dir.empty()) {
    write_error_log("crash_handler::install: no dump folder");
    return false;
  }
  std::string name;
  try {
    boost::uuids::random_generator generate;
    name = boost::uuids::to_string(generate());
  } catch (const std::exception& e) {
    write_error_log("crash_handler::install: no name for the dump: %s", e.what());
    return false;
  }
  auto state = std::make_unique<handler_state>();
  std::string dump = (dump_dir / (name + dump_extension)).string();
  if (!copy_path(dump, state->dump_path) ||
      !copy_path(dump + partial_suffix, state->partial_path)) {
    write_error_log("crash_handler::install: dump folder name too long: %s",
                    dump_dir.string().c_str());
    return false;
  }

  // The unwinder loads its library on first use: do that here, not after
  // a crash.
  void* frame[1];
  backtrace(frame, 1);

  void* stack =
      mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    write_error_log("crash_handler::install: no memory for the signal stack: %s",
                    std::strerror(errno));
    return false;
  }
  stack_t ours;
  std::memset(&ours, 0, sizeof ours);
  ours.ss_sp = stack;
  ours.ss_size = kStackSize;
  if (sigaltstack(&ours, &state->previous_stack) != 0) {
    write_error_log("crash_handler::install: sigaltstack: %s", std::strerror(errno));
    munmap(stack, kStackSize);
    return false;
  }
  state->stack = stack;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  g_state.store(state.get(), std::memory_order_release);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &state->previous[i]);
  state.release();
  _dump_path = dump;
  return true;
}

void crash_handler::uninstall() {
  handler_state* state = g_state.load();
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &state->previous[i], nullptr);
  g_state.store(nullptr);
  // Put the earlier signal stack back, unless ours was replaced meanwhile;
  // then ours may still be in use and stays mapped.
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == state->stack &&
      !(current.ss_flags & SS_DISABLE)) {
    stack_t previous = state->previous_stack;
    if (previous.ss_flags & SS_DISABLE) {
      std::memset(&previous, 0, sizeof previous);
      previous.ss_flags = SS_DISABLE;
    } else {
      previous.ss_flags = 0;
    }
    if (sigaltstack(&previous, nullptr) == 0) munmap(state->stack, kStackSize);
  }
  delete state;
}

}  // namespace core2
