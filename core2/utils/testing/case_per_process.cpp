// Runs each selected case in a process of its own (case_per_process.h).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "utils/testing/case_per_process.h"
#include "utils/testing/skip_report.h"

namespace {

// Google Test's wildcard match: '*' any run of characters, '?' one.
bool matches(const char* pattern, const char* name) {
  // Walks both strings in step and recurses only at a '*'. Both must end together: "A.b" does not
  // match "A.bc", because the pattern is at its end while the name still holds 'c'.
  for (;;) {
    switch (*pattern) {
      case '\0':
        return *name == '\0';
      case '?':
        if (*name == '\0') return false;
        ++pattern;
        ++name;
        break;
      case '*':
        // The '*' first tries to stand for nothing; failing that, it swallows one character of the
        // name and stays in place for the next round. For "*c" against "abc" it swallows 'a' and
        // 'b', then the rest "c" matches.
        if (matches(pattern + 1, name)) return true;
        if (*name == '\0') return false;
        ++name;
        break;
      default:
        if (*pattern != *name) return false;
        ++pattern;
        ++name;
    }
  }
}

// True when `name` matches one of the ':'-separated patterns of `list`.
bool matches_any(const std::string& list, const std::string& name) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = list.find(':', begin);
    // For the last pattern `end` is npos, and substr cuts the oversized length down to what is
    // left of the list.
    const std::string pattern = list.substr(begin, end - begin);
    if (matches(pattern.c_str(), name.c_str())) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

// A filter of the form "POSITIVE[-NEGATIVE]", as --gtest_filter takes it.
bool selected(const std::string& filter, const std::string& name) {
  // The first '-' splits the filter: "A.*:B.x-A.slow" selects by "A.*:B.x" and excludes "A.slow".
  // Without a dash, substr up to npos keeps the whole text as the positive part.
  const std::size_t dash = filter.find('-');
  std::string positive = filter.substr(0, dash);
  // A filter such as "-A.slow" only excludes, so it starts from every case.
  if (positive.empty()) positive = "*";
  if (!matches_any(positive, name)) return false;
  return dash == std::string::npos || !matches_any(filter.substr(dash + 1), name);
}

// Applies the filter in the parent, before any fork, and keeps Google Test's own order of suites
// and cases. Each full name later becomes the filter of one child.
std::vector<std::string> selected_cases() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const bool disabled_too = GTEST_FLAG_GET(also_run_disabled_tests);
  std::vector<std::string> names;
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < all.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(t);
      const std::string name = std::string(info.test_suite_name()) + "." + info.name();
      // rfind with position 0 can match only at the start, so this tests for a prefix on the suite
      // or the case name.
      const bool disabled = std::string(info.test_suite_name()).rfind("DISABLED_", 0) == 0 ||
                            std::string(info.name()).rfind("DISABLED_", 0) == 0;
      if ((disabled_too || !disabled) && selected(filter, name)) names.push_back(name);
    }
  }
  return names;
}

// Forking is safe only while this process has no thread but the main one.
bool single_threaded() {
  // The kernel lists one entry per thread in this folder. If it cannot be read, the answer is
  // false and the cases run without forking.
  boost::system::error_code ec;
  boost::filesystem::directory_iterator it("/proc/self/task", ec), end;
  if (ec) return false;
  int threads = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    ++threads;
  }
  return threads == 1;
}

bool in_this_process() {
  const char* one = std::getenv("HARMOVANTA_TEST_ONE_PROCESS");
  return (one != nullptr && std::string(one) == "1") || GTEST_FLAG_GET(list_tests) ||
         !GTEST_FLAG_GET(internal_run_death_test).empty() || !GTEST_FLAG_GET(output).empty() ||
         std::getenv("GTEST_TOTAL_SHARDS") != nullptr || !single_threaded();
}

// The longest one case may run, in seconds: CTest's limit per case, or
// HARMOVANTA_TEST_CASE_TIMEOUT (1 to 86400) from the environment.
long case_limit_seconds() {
  const char* text = std::getenv("HARMOVANTA_TEST_CASE_TIMEOUT");
  if (text != nullptr) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // The whole text must be a number in range: "30s" stops at the 's' and falls back to the
    // built-in limit, as an empty value does.
    if (end != text && *end == '\0' && seconds >= 1 && seconds <= 86400) return seconds;
  }
  return HV_TEST_CASE_TIMEOUT;
}

// Whether `child` ends within `limit_s` seconds. When it runs longer it is
// killed (and answers false); without pidfd support it is waited for
// without a limit.
bool ends_in_time(pid_t child, long limit_s) {
  // A pidfd becomes readable when its process ends, so poll can wait for the child with a time
  // limit, which waitpid lacks. The child is not reaped here; wait_for does that.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) return true;
  // A fixed deadline keeps an interrupted poll from starting the full limit again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  pollfd ended{fd, POLLIN, 0};
  int ready = 0;
  for (;;) {
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
    if (left <= 0) break;
    // poll takes its timeout as an int of milliseconds, so a longer wait is clamped and the loop
    // polls again for the remainder.
    ready = poll(&ended, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready != 0 && !(ready < 0 && errno == EINTR)) break;
  }
  close(fd);
  if (ready != 0) return true;
  // Until it is reaped, the child keeps its pid, so the signal cannot reach another process.
  kill(child, SIGKILL);
  return false;
}

// Reaps the child, retrying when a signal interrupts the wait. `status` is meaningful only when
// this answers true.
bool wait_for(pid_t child, int* status) {
  while (waitpid(child, status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      return false;
    }
  }
  return true;
}

}  // namespace

namespace core2 {
namespace testing {

int run_each_case_in_its_own_process(const std::function<int()>& run_here) {
  if (in_this_process()) return run_here();
  const std::vector<std::string> cases = selected_cases();
  if (cases.size() <= 1) return run_here();

  const long limit_s = case_limit_seconds();
  std::vector<std::string> failed;
  int passed = 0;
  int skipped = 0;
  for (const std::string& name : cases) {
    // fork copies unwritten stdio buffers; without this flush the child would print the parent's
    // pending output again.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      GTEST_FLAG_SET(filter, name);
      // The child must leave here, or it would go on with the parent's loop and fork the remaining
      // cases itself. exit also flushes its output.
      std::exit(run_here());
    }
    int status = 0;
    const bool in_time = ends_in_time(child, limit_s);
    if (!wait_for(child, &status)) return 1;
    // Tested before the status, since a case killed for its time would otherwise be listed as
    // ended by signal 9.
    if (!in_time) {
      std::printf("\n[  HUNG    ] %s ran longer than %ld s and was ended\n", name.c_str(), limit_s);
      failed.push_back(name + " (hung: ended after " + std::to_string(limit_s) + " s)");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++passed;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSkippedExitCode) {
      ++skipped;
    } else {
      failed.push_back(
          WIFSIGNALED(status) ? name + " (signal " + std::to_string(WTERMSIG(status)) + ")" : name);
    }
  }
  std::printf("\n[==========] %zu cases, each in a process of its own\n", cases.size());
  for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  std::printf("%d passed, %zu failed, %d skipped\n", passed, failed.size(), skipped);
  if (!failed.empty()) return 1;
  // With 0 passed and 3 skipped the run counts as skipped; a single pass makes it 0.
  return passed == 0 && skipped > 0 ? kSkippedExitCode : 0;
}

}  // namespace testing
}  // namespace core2
