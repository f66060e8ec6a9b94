// http_client: the one object through which the core speaks HTTP, over
// libcurl's easy interface.
//
// Three transfers: a POST of a ready-made body (JSON-RPC requests), a GET
// into bytes (artwork downloads) and a multipart form POST (fingerprint and
// crash-report uploads). Every transfer returns
//    0   the transfer completed (GET: and the content type matched);
//   >0   the server answered with that HTTP status, 400 or more, which
//        fails the transfer;
//   -1   any other failure, whatever status line came before it: no
//        connection, time-out, too slow, aborted, a reply cut off or larger
//        than its limit, a redirect (3xx) that the transfer does not
//        follow, more than 5 redirects or one to a scheme other than http
//        or https, an option libcurl refused, no transfer handle, a URL
//        whose scheme is not http or https;
//   -2   GET only: the reply's content type is empty or lacks the expected
//        prefix.
// Failures write error lines ("cURL: <reason> on host: <url>").
//
// Every reply is hostile until it has ended: its body is capped
// (max_reply_bytes, GET max_get_bytes), a transfer that moves less than
// 1 KB in 30 s is aborted, and redirects (GET only) stop after 5 and go
// only to http and https. The calls to the web service (the body POST and
// the multipart form) follow no redirect: a reply that redirects fails
// them, so that neither a call nor a form's bytes go anywhere else and no
// other server's answer passes for the service's. https peers
// must show a certificate that the system's certificate store vouches for,
// issued for the host of the URL.
//
// Every transfer introduces itself with the user agent "harmovanta",
// resolves IPv4 only, gives up connecting after 10 s, and keeps cookies
// (GET and multipart) in a file of the client's own: made with mkstemp in a
// private folder (mode 0700), removed with the folder when the client goes
// away.
//
// Threads: any thread may run transfers, several at a time; each transfer
// owns its libcurl handle. What they share is the user agent, the cookie
// file, the low-speed window and the abort flag. Once `set_abort(true)` was
// called, running transfers end at their next progress report and later
// ones fail at once, all with -1.
//
// The program uses the client of `instance`; tests may build their own.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_HTTP_CLIENT_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_HTTP_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "web_client/http_multipart_form_field.h"

namespace core2 {

class http_client {
 public:
  // The largest reply body a GET accepts (an image).
  static constexpr std::size_t max_get_bytes = 20u << 20;
  // The largest reply body a POST or multipart upload accepts: far above
  // the largest real reply (mood maps and song lists of a few MB).
  static constexpr std::size_t max_reply_bytes = 64u << 20;
  // A transfer that moves less than this many bytes within the low-speed
  // window (30 s unless a test shortens it) is aborted.
  static constexpr long low_speed_bytes = 1024;
  static constexpr std::chrono::seconds default_low_speed_window{30};

  static http_client& instance();

  http_client();
  ~http_client();

  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  // POSTs `body` with the header "Content-Type: <content_type>" (none when
  // it is empty); `reply` is cleared and receives the reply body (empty
  // again on failure). No cookies, no redirects, 120 s in all. A reply
  // longer than `limit` (at most max_reply_bytes: what the call can carry)
  // fails the transfer.
  int post(const std::string& url, const std::string& content_type, const std::string& body,
           std::string& reply, std::size_t limit = max_reply_bytes);
  // As above, with HTTP basic authentication when `user` is not empty.
  int post(const std::string& url, const std::string& content_type, const std::string& user,
           const std::string& password, const std::string& body, std::string& reply);
  // As the first, and `date` receives the time the reply's "Date" header
  // states, in seconds since 1970 (0 without one or when it cannot be
  // read): the server's clock, which the device's clock is corrected by.
  int post(const std::string& url, const std::string& content_type, const std::string& body,
           std::string& reply, std::int64_t& date, std::size_t limit = max_reply_bytes);

  // GETs `url` into `bytes` (cleared first; empty again on failure). When
  // `expected_content_type` is not empty, the reply's Content-Type must
  // begin with it, compared without regard to case; a reply without a
  // Content-Type header passes. 120 s in all.
  int get(const std::string& url, std::vector<std::uint8_t>& bytes,
          const std::string& expected_content_type);

  // POSTs the fields as a multipart/form-data form, in their order, and
  // appends the reply body to `reply` (on failure `reply` keeps only what
  // it held before). Takes over the fields: every one is deleted and the
  // vector emptied before the call returns, whatever the outcome. No
  // redirects, 30 s in all.
  int post_multipart(const std::string& url, std::vector<http_multipart_form_field_base*>& fields,
                     std::string& reply);

  // URL encoding and decoding of a whole text (the decoded text keeps any
  // zero bytes); empty when libcurl fails.
  std::string escape(const std::string& text);
  std::string unescape(const std::string& text);

  void set_abort(bool abort) { _abort.store(abort); }

  // For tests: a shorter low-speed window, so that a stalling reply does not
  // hold a test for 30 s. At least 1 s.
  void set_low_speed_window(std::chrono::seconds window) { _low_speed_window.store(window); }

  // The cookie file; empty when it could not be made (no cookies then).
  const std::string& cookie_file() const { return _cookie_file; }

 private:
  int post_with_date(const std::string& url, const std::string& content_type,
                     const std::string& user, const std::string& password, const std::string& body,
                     std::string& reply, std::int64_t* date, std::size_t limit);

  std::string _cookie_dir;
  std::string _cookie_file;
  std::atomic<bool> _abort{false};
  std::atomic<std::chrono::seconds> _low_speed_window{default_low_speed_window};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_HTTP_CLIENT_H_
