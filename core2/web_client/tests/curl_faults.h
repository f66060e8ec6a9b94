// Faults and a witness inside libcurl, for tests of what the HTTP client
// does when libcurl refuses: curl_easy_init can be made to fail, one option
// of curl_easy_setopt can be made to be refused, and the options a transfer
// sets can be recorded. Only for test programs that link curl_faults.cpp,
// whose definitions of the two functions are found before libcurl's own.
//
// Threads: the switches and the record are process-wide; set them while no
// transfer runs.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_TESTS_CURL_FAULTS_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_TESTS_CURL_FAULTS_H_

#include <curl/curl.h>

#include <map>

namespace core2 {
namespace testing {

void set_curl_easy_init_failing(bool failing);

class curl_init_failure_scope {
 public:
  curl_init_failure_scope() { set_curl_easy_init_failing(true); }
  ~curl_init_failure_scope() { set_curl_easy_init_failing(false); }
  curl_init_failure_scope(const curl_init_failure_scope&) = delete;
  curl_init_failure_scope& operator=(const curl_init_failure_scope&) = delete;
};

// Makes curl_easy_setopt refuse `option` (CURLE_BAD_FUNCTION_ARGUMENT)
// inside a scope.
class curl_option_refusal_scope {
 public:
  explicit curl_option_refusal_scope(CURLoption option);
  ~curl_option_refusal_scope();
  curl_option_refusal_scope(const curl_option_refusal_scope&) = delete;
  curl_option_refusal_scope& operator=(const curl_option_refusal_scope&) = delete;
};

// Records the integer options set inside a scope, the last value of each.
class curl_option_recorder {
 public:
  curl_option_recorder();
  ~curl_option_recorder();
  curl_option_recorder(const curl_option_recorder&) = delete;
  curl_option_recorder& operator=(const curl_option_recorder&) = delete;

  // The value last set for a long option; -1000 if it was not set.
  long value(CURLoption option) const;
  // Forgets what was recorded.
  void clear();
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_TESTS_CURL_FAULTS_H_
