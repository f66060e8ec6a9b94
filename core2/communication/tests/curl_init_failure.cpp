// This definition of curl_easy_init in the test program is found before
// libcurl's own, so every call of the client lands here; it hands over to
// libcurl's function unless failing was switched on.
#include "communication/tests/curl_init_failure.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>

namespace core2 {
namespace testing {
namespace {

std::atomic<bool> g_failing{false};

}  // namespace

void set_curl_easy_init_failing(bool failing) { g_failing.store(failing); }

}  // namespace testing
}  // namespace core2

extern "C" CURL* curl_easy_init(void) {
  if (core2::testing::g_failing.load()) return nullptr;
  using init_function = CURL* (*)(void);
  static const init_function real =
      reinterpret_cast<init_function>(dlsym(RTLD_NEXT, "curl_easy_init"));
  return real();
}
