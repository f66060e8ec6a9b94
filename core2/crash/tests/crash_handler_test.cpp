/*
 * Checks the crash handler from outside and from inside the process. Tests that need a real fault
 * run a separate probe program, since a handled signal ends its process, and then judge the signal
 * it died by, its output and the files left in a fresh temporary folder. The remaining test
 * installs handlers in the test process itself and raises no signal, only querying the signal
 * action and alternate stack before, during and after a handler's life.
 */
#include "crash/crash_handler.h"
#include "crash/crash_reporter.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "crash/tests/run_probe.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using testing::probe_result;
using testing::run_probe;

// Nothing listens there: the probe's uploading copy gives up at once and
// leaves the folder alone.
constexpr const char* kNoServer = "http://127.0.0.1:1/error_service.php";

// A folder that does not exist sets the error code and yields an empty list, just like an empty
// folder. Partial dumps are listed too, so a leftover one changes the count.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  boost::system::error_code ec;
  // The uploading copy's lock file is no dump.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != core2::CrashReporter::lock_file_name) files.push_back(it->path());
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `action` is the probe's argument; `signal_line` is the dump's text after "signal: ", number and
// name together.
struct crash_case {
  const char* action;
  int signal;
  const char* signal_line;
};

class CrashHandlerTest : public ::testing::TestWithParam<crash_case> {};

TEST_P(CrashHandlerTest, LeavesOneCompleteDumpAndDiesByItsSignal) {
  const crash_case& c = GetParam();
  core2::testing::temp_dir dir;
  const fs::path crash = dir.path() / "crash";  // the reporter creates it
  probe_result r = run_probe({c.action}, crash.string(), kNoServer);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.signal(), c.signal) << "status " << r.status;
  // The probe flushes this line before it faults, because death by a signal discards buffered
  // stdio output.
  EXPECT_EQ(r.out, "normal start\n");

  // One file, no partial one beside it.
  std::vector<fs::path> files = files_in(crash);
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // A random (version 4) UUID has 4 at the start of its third group and 8, 9, a or b at the start
  // of its fourth. The whole name must match, so a trailing ".part" fails.
  EXPECT_TRUE(std::regex_match(
      name,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")))
      << name;

  const std::string dump = read_file(files[0]);
  EXPECT_EQ(dump.compare(0, 24, "Harmovanta crash dump 1\n"), 0) << dump.substr(0, 200);
  EXPECT_NE(dump.find(std::string("\nsignal: ") + c.signal_line + "\n"), std::string::npos);
  // Requires at least one frame: with none, "maps:" would directly follow the heading.
  EXPECT_NE(dump.find("\nbacktrace:\n0x"), std::string::npos);
  // The memory map shows where the probe's code lies, so the backtrace
  // can be resolved.
  std::size_t maps = dump.find("\nmaps:\n");
  ASSERT_NE(maps, std::string::npos);
  EXPECT_NE(dump.find(fs::canonical(CRASH_PROBE_PATH).string(), maps), std::string::npos);
  // With fewer than 5 bytes the subtraction below would wrap around and substr would throw.
  ASSERT_GE(dump.size(), 5u);
  EXPECT_EQ(dump.substr(dump.size() - 5), "\nend\n");
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashHandlerTest,
                         ::testing::Values(crash_case{"segv", SIGSEGV, "11 SIGSEGV"},
                                           crash_case{"abort", SIGABRT, "6 SIGABRT"},
                                           crash_case{"trap", SIGILL, "4 SIGILL"},
                                           // Only the alternate stack lets the handler run here.
                                           crash_case{"overflow", SIGSEGV, "11 SIGSEGV"},
                                           crash_case{"thread-segv", SIGSEGV, "11 SIGSEGV"},
                                           // The second thread waits; one dump all the same.
                                           crash_case{"two-threads", SIGSEGV, "11 SIGSEGV"}),
                         [](const ::testing::TestParamInfo<crash_case>& info) {
                           // Test names may not hold dashes, so "two-threads" becomes
                           // "twothreads".
                           std::string name = info.param.action;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// Serves only as a recognisable address to find again after removal.
void on_segv(int) {}

TEST(CrashHandlerInstallTest, OneAtATimeNamedBeforeAnyCrashAndPutsBackWhatItFound) {
  core2::testing::temp_dir dir;
  struct sigaction mine {};
  mine.sa_handler = on_segv;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &before), 0);
  {
    crash_handler handler(dir.path());
    ASSERT_TRUE(handler.installed());
    // The name exists before any crash; the file does not.
    EXPECT_EQ(fs::path(handler.dump_path()).parent_path(), dir.path());
    EXPECT_EQ(fs::path(handler.dump_path()).extension(), ".dmp");
    EXPECT_TRUE(files_in(dir.path()).empty());
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_NE(now.sa_handler, on_segv);
    stack_t stack{};
    sigaltstack(nullptr, &stack);
    EXPECT_FALSE(stack.ss_flags & SS_DISABLE);

    // The refused handler leaves the first one in place: its destructor uninstalls nothing when
    // installation failed.
    crash_handler second(dir.path());
    EXPECT_FALSE(second.installed());
    EXPECT_TRUE(second.dump_path().empty());
  }
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, on_segv);
  // Succeeds only if removal also cleared the process-wide handler state.
  crash_handler again(dir.path());
  EXPECT_TRUE(again.installed());
  sigaction(SIGSEGV, &before, nullptr);
}

TEST(CrashHandlerRemovalTest, RemovedHandlerWritesNoDump) {
  core2::testing::temp_dir dir;
  const fs::path crash = dir.path() / "crash";
  probe_result r = run_probe({"uninstall-segv"}, crash.string(), kNoServer);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "normal start\n");
  EXPECT_EQ(r.signal(), SIGSEGV);
  // Shows that the reporter did run and create the folder, which the empty list alone would not
  // prove.
  EXPECT_TRUE(fs::is_directory(crash));
  EXPECT_TRUE(files_in(crash).empty());
}

}  // namespace
}  // namespace core2
