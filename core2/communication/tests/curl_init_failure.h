// Makes libcurl's curl_easy_init fail inside a scope, for tests of what the
// HTTP client does without a transfer handle. Only for test programs that
// link curl_init_failure.cpp.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_TESTS_CURL_INIT_FAILURE_H_
#define HARMOVANTA_CORE2_COMMUNICATION_TESTS_CURL_INIT_FAILURE_H_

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

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_TESTS_CURL_INIT_FAILURE_H_
