// The stand-in's replies are dated by the service itself, on every worker at
// once: the replies it writes, the images it serves and the errors civetweb
// would write for requests it cannot take (headers that never arrive
// whole, a broken request line). civetweb's own replies date themselves
// with the C library's gmtime, whose one result every thread shares, so
// that two workers answering at once could send each other's dates, torn.
//
// This program replaces gmtime for the whole process (its definition comes
// before the C library's in the dynamic linker's search) with one that
// counts its calls and answers from a buffer of the calling thread's own:
// the count tells whether anything the service did went through it.
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/raw_connection.h"
#include "utils/testing/temp_dir.h"
#include "web_service.h"

namespace {

std::atomic<int> shared_clock_calls{0};

}  // namespace

extern "C" struct tm* gmtime(const time_t* when) {
  ++shared_clock_calls;
  thread_local struct tm own;
  return gmtime_r(when, &own);
}

namespace stand_in {
namespace {

using namespace std::chrono_literals;
using testing::raw_connection;
using testing::status_of;

// The value of the answer's Date header as a time; -1 without a date of
// the form "Sun, 06 Nov 1994 08:49:37 GMT".
std::time_t date_of(const std::string& answer) {
  const std::string::size_type at = answer.find("\r\nDate: ");
  const std::string::size_type head_end = answer.find("\r\n\r\n");
  if (at == std::string::npos || head_end == std::string::npos || at > head_end) return -1;
  const std::string::size_type end = answer.find("\r\n", at + 2);
  const std::string text = answer.substr(at + 8, end - at - 8);
  std::tm utc{};
  const char* rest = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  if (rest == nullptr || *rest != '\0') return -1;
  return timegm(&utc);
}

struct request_case {
  const char* what;
  std::string request;
  int status;
  // The client sends nothing more after the request (its headers never
  // arrive whole).
  bool ends_sending = false;
};

// Clients that each send one of the requests at the same time, a few
// rounds of them, while the service answers on its workers: every answer
// has its status and a date of the service's clock, and the service never
// asked the shared gmtime.
TEST(ReplyDatesTest, EveryReplyIsDatedByTheServiceOnEveryWorkerAtOnce) {
  core2::testing::temp_dir images;
  std::ofstream(images.file("cover.png"), std::ios::binary) << std::string(200000, 'p');
  web_service_options options;
  options.images_dir = images.path().string();
  options.known_devices = {"user-1"};
  web_service service(options);
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;

  const std::string call = R"({"id":1,"jsonrpc":"2.0","method":"login","params":{}})";
  const std::vector<request_case> cases = {
      {"a call",
       "POST /service.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: " +
           std::to_string(call.size()) + "\r\n\r\n" + call,
       200},
      {"an image", "GET /images/cover.png HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"a missing image", "GET /images/missing.png HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"a broken request line", "\x16\x03\x01 not a request\r\n\r\n", 400},
      {"a header without its colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
      {"a length that is no number", "POST /service.php HTTP/1.1\r\nContent-Length: many\r\n\r\n",
       411},
      {"headers beyond civetweb's buffer",
       "GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'f') + "\r\n\r\n", 400},
      {"headers that end half way", "POST /service.php HTTP/1.1\r\nHost: x\r\nCont", 400, true},
  };
  constexpr int kRounds = 4;
  shared_clock_calls = 0;
  const std::time_t before = std::time(nullptr);
  std::vector<std::string> answers(cases.size() * kRounds);
  {
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      clients.emplace_back([&, i] {
        // Each client from an address of its own: one address may hold no
        // more than 16 connections at once.
        const std::string source = "127.0.3." + std::to_string(i + 1);
        raw_connection client(service.port(), source.c_str());
        const request_case& c = cases[i % cases.size()];
        client.send_text(c.request);
        if (c.ends_sending) client.end_sending();
        answers[i] = client.answer(30s);
      });
    }
    for (std::thread& client : clients) client.join();
  }
  const std::time_t after = std::time(nullptr);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const request_case& c = cases[i % cases.size()];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_of(answers[i]), c.status) << answers[i].substr(0, 300);
    const std::time_t date = date_of(answers[i]);
    EXPECT_GE(date, before) << answers[i].substr(0, 300);
    EXPECT_LE(date, after) << answers[i].substr(0, 300);
  }
  EXPECT_EQ(shared_clock_calls.load(), 0) << "replies were dated through the shared gmtime";
  service.stop();
}

}  // namespace
}  // namespace stand_in
