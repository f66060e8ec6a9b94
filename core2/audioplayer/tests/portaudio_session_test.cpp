#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "audioplayer/portaudio_calls.h"
#include "utils/log.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define HARMOVANTA_TEST_SANITIZED 1
#endif

namespace core2 {
namespace {

// A host probe that complains on standard error as libjack does.
PaError noisy_initialize() {
  std::fprintf(stderr, "Cannot connect to server socket err = No such file or directory\n");
  std::fprintf(stderr, "jack server is not running or cannot be started\n");
  return paNoError;
}
PaError quiet_terminate() { return paNoError; }

#if defined(HARMOVANTA_TEST_SANITIZED)
// A sanitizer reporting while the hosts are probed, as a race found on
// another thread at that moment would.
PaError reporting_initialize() {
  noisy_initialize();
  __sanitizer_report_error_summary("sanitizer probe report");
  return paNoError;
}
#endif

// Runs `work` with standard error sent to a file and answers what reached it.
template <typename Work>
std::string stderr_of(Work work) {
  char path[] = "/tmp/portaudio_stderr_XXXXXX";
  const int file = mkstemp(path);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(file, 2);
  work();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

TEST(PortaudioSession, HostProbeNoiseGoesToTheErrorLogOnly) {
  portaudio_calls calls = real_portaudio_calls();
  calls.initialize = noisy_initialize;
  calls.terminate = quiet_terminate;
  set_portaudio_calls(&calls);
  // Logging off (a user's default): the terminal sees nothing.
  const std::string quiet = stderr_of([] { EXPECT_NE(portaudio_session::acquire(), nullptr); });
  EXPECT_EQ(quiet.find("jack server"), std::string::npos) << quiet;
  // Logging on: the lines reach the error log.
  enable_error_log();
  const std::string logged = stderr_of([] { EXPECT_NE(portaudio_session::acquire(), nullptr); });
  EXPECT_NE(logged.find("ERROR: audio hosts: jack server is not running"), std::string::npos)
      << logged;
  set_portaudio_calls(nullptr);
}

#if defined(HARMOVANTA_TEST_SANITIZED)
// A sanitizer's report made while the probe's noise is held back still
// reaches standard error: the sanitizer ends the process after it, and the
// held-back text would go with it. Only a sanitizer build writes such
// reports, so only there does the case exist.
TEST(PortaudioSession, ASanitizerReportDuringTheProbeReachesStandardError) {
  portaudio_calls calls = real_portaudio_calls();
  calls.initialize = reporting_initialize;
  calls.terminate = quiet_terminate;
  set_portaudio_calls(&calls);
  const std::string shown = stderr_of([] { EXPECT_NE(portaudio_session::acquire(), nullptr); });
  EXPECT_NE(shown.find("sanitizer probe report"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("jack server"), std::string::npos) << shown;
  set_portaudio_calls(nullptr);
}
#endif

}  // namespace
}  // namespace core2
