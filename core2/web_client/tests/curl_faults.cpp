// These definitions of curl_easy_init and curl_easy_setopt in the test
// program are found before libcurl's own, so every call of the client lands
// here; they hand over to libcurl's functions unless a fault was switched on.
#define CURL_DISABLE_TYPECHECK 1
#include "web_client/tests/curl_faults.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace core2 {
namespace testing {
namespace {

std::atomic<bool> g_init_failing{false};
// The option to refuse; -1: none.
std::atomic<int> g_refused_option{-1};
std::atomic<bool> g_recording{false};
std::mutex g_record_lock;
std::map<int, long> g_record;

}  // namespace

void set_curl_easy_init_failing(bool failing) { g_init_failing.store(failing); }

curl_option_refusal_scope::curl_option_refusal_scope(CURLoption option) {
  g_refused_option.store(static_cast<int>(option));
}

curl_option_refusal_scope::~curl_option_refusal_scope() { g_refused_option.store(-1); }

curl_option_recorder::curl_option_recorder() {
  clear();
  g_recording.store(true);
}

curl_option_recorder::~curl_option_recorder() { g_recording.store(false); }

long curl_option_recorder::value(CURLoption option) const {
  std::lock_guard<std::mutex> guard(g_record_lock);
  auto it = g_record.find(static_cast<int>(option));
  return it != g_record.end() ? it->second : -1000;
}

void curl_option_recorder::clear() {
  std::lock_guard<std::mutex> guard(g_record_lock);
  g_record.clear();
}

}  // namespace testing
}  // namespace core2

extern "C" CURL* curl_easy_init(void) {
  if (core2::testing::g_init_failing.load()) return nullptr;
  using init_function = CURL* (*)(void);
  static const init_function real =
      reinterpret_cast<init_function>(dlsym(RTLD_NEXT, "curl_easy_init"));
  return real();
}

// Every option value is one machine word (a long, a curl_off_t, a data or a
// function pointer), passed alike on this platform: it is forwarded as one.
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  void* value = va_arg(args, void*);
  va_end(args);
  using namespace core2::testing;
  if (static_cast<int>(option) == g_refused_option.load()) return CURLE_BAD_FUNCTION_ARGUMENT;
  if (g_recording.load() && option < CURLOPTTYPE_OBJECTPOINT) {
    std::lock_guard<std::mutex> guard(g_record_lock);
    g_record[static_cast<int>(option)] = static_cast<long>(reinterpret_cast<intptr_t>(value));
  }
  using setopt_function = CURLcode (*)(CURL*, CURLoption, ...);
  static const setopt_function real =
      reinterpret_cast<setopt_function>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  return real(handle, option, value);
}
