#include "web_client/http_client.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/optional/optional_io.hpp>

#include "utils/log.h"
#include "utils/testing/temp_dir.h"
#include "web_client/curl_handles.h"
#include "web_client/tests/curl_faults.h"
#include "web_client/tests/free_port.h"
#include "web_client/tests/tls_server.h"
#include "web_service.h"

namespace core2 {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using bytes = std::vector<std::uint8_t>;

// A field that counts its deletions.
template <typename Field>
struct counted : Field {
  explicit counted(int& deleted) : _deleted(deleted) {}
  ~counted() override { ++_deleted; }
  int& _deleted;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enable_error_log();
    stand_in::web_service_options options;
    options.images_dir = images.path().string();
    options.test_hooks = true;
    service = std::make_unique<stand_in::web_service>(options);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
  }

  std::string url(const std::string& path) const { return service->url(path); }

  stand_in::scripted_reply reply_on(const std::string& path) const {
    stand_in::scripted_reply reply;
    reply.path = path;
    return reply;
  }

  // Requests the server received, after making sure that a request sent
  // now by another client arrives: nothing earlier is still on its way.
  std::vector<stand_in::request_record> settled_requests() {
    http_client other;
    std::string reply;
    other.post(url("/service.php"), "application/json", "{\"id\":99}", reply);
    std::vector<stand_in::request_record> seen = service->requests();
    seen.pop_back();
    return seen;
  }

  core2::testing::temp_dir images;
  std::unique_ptr<stand_in::web_service> service;
  http_client client;
};

TEST_F(HttpClientTest, PostSendsBodyWithContentTypeAndReturnsReply) {
  std::string reply = "stale";
  EXPECT_EQ(client.post(url("/service.php"), "application/json", "{\"id\":7}", reply), 0);
  // A call without a method: the service's error envelope.
  EXPECT_EQ(reply,
            "{\"error\":{\"code\":-32600,\"data\":{},\"message\":\"Invalid Request\"},"
            "\"id\":0,\"jsonrpc\":\"2.0\"}");
  auto seen = service->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"id\":7}");
  EXPECT_EQ(seen[0].header("Content-Type"), std::string("application/json"));
  EXPECT_EQ(seen[0].header("User-Agent"), std::string("harmovanta"));
  EXPECT_FALSE(seen[0].header("Cookie"));
}

TEST_F(HttpClientTest, PostWithEmptyContentTypeSendsNoContentTypeHeader) {
  std::string reply;
  EXPECT_EQ(client.post(url("/service.php"), "", "{\"id\":1}", reply), 0);
  auto seen = service->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].header("Content-Type")) << *seen[0].header("Content-Type");
}

TEST_F(HttpClientTest, PostWithUserNameUsesBasicAuthentication) {
  std::string reply;
  EXPECT_EQ(client.post(url("/service.php"), "application/json", "ann", "secret", "{}", reply), 0);
  auto seen = service->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Basic YW5uOnNlY3JldA=="));
}

TEST_F(HttpClientTest, StatusOf400OrMoreIsTheResult) {
  for (int status : {400, 404, 500, 503}) {
    SCOPED_TRACE(status);
    auto scripted = reply_on("");
    scripted.status = status;
    scripted.times = 3;
    service->script(scripted);
    std::string reply;
    EXPECT_EQ(client.post(url("/service.php"), "application/json", "{}", reply), status);
    bytes data;
    EXPECT_EQ(client.get(url("/images/a.png"), data, "image/"), status);
    EXPECT_TRUE(data.empty());
    std::vector<http_multipart_form_field_base*> fields;
    EXPECT_EQ(client.post_multipart(url("/upload_service.php"), fields, reply), status);
    service->clear_script();
  }
}

TEST_F(HttpClientTest, NoConnectionGivesMinusOne) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(core2::testing::closed_port());
  std::string reply;
  bytes data;
  std::vector<http_multipart_form_field_base*> fields;
  EXPECT_EQ(client.post(closed + "/service.php", "application/json", "{}", reply), -1);
  EXPECT_EQ(client.get(closed + "/images/a.png", data, "image/"), -1);
  EXPECT_EQ(client.post_multipart(closed + "/upload_service.php", fields, reply), -1);
}

TEST_F(HttpClientTest, DroppedConnectionGivesMinusOne) {
  auto dropped = reply_on("");
  dropped.drop = true;
  dropped.times = 0;
  service->script(dropped);
  std::string reply;
  bytes data;
  EXPECT_EQ(client.post(url("/service.php"), "application/json", "{}", reply), -1);
  EXPECT_EQ(client.get(url("/images/a.png"), data, "image/"), -1);
}

TEST_F(HttpClientTest, GetReadsImageBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(images.file("cover.png"), std::ios::binary) << png;
  bytes data;
  EXPECT_EQ(client.get(url("/images/cover.png"), data, "image/"), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), png);
  EXPECT_EQ(client.get(url("/images/missing.png"), data, "image/"), 404);
  EXPECT_TRUE(data.empty());
}

// The expected content type is a prefix, compared without regard to case;
// a header that is present but empty fails, a missing header passes.
TEST_F(HttpClientTest, GetChecksTheContentTypePrefix) {
  struct {
    boost::optional<std::string> served;
    const char* expected;
    int result;
  } const cases[] = {
      {std::string("IMAGE/PNG"), "image/", 0},  {std::string("image/jpeg"), "image/", 0},
      {std::string("text/html"), "image/", -2}, {std::string(""), "image/", -2},
      {std::string("ima"), "image/", -2},       {boost::none, "image/", 0},
      {std::string("text/html"), "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served ? "\"" + *c.served + "\"" : std::string("no header"));
    auto scripted = reply_on("/images/a.png");
    scripted.content_type = c.served;
    scripted.body = "pixels";
    service->script(scripted);
    bytes data;
    EXPECT_EQ(client.get(url("/images/a.png"), data, c.expected), c.result);
  }
}

TEST_F(HttpClientTest, GetRefusesSchemesOtherThanHttp) {
  const std::string secret = images.file("secret.txt");
  std::ofstream(secret) << "local file";
  bytes data;
  EXPECT_EQ(client.get("file://" + secret, data, ""), -1);
  EXPECT_TRUE(data.empty());

  auto redirect = reply_on("/images/a.png");
  redirect.status = 302;
  redirect.headers = {{"Location", "file://" + secret}};
  service->script(redirect);
  EXPECT_EQ(client.get(url("/images/a.png"), data, ""), -1);
  EXPECT_TRUE(data.empty());

  std::string reply;
  EXPECT_EQ(client.post("file://" + secret, "", "", reply), -1);
  EXPECT_TRUE(reply.empty());
}

TEST_F(HttpClientTest, GetFollowsRedirectsOverHttp) {
  auto redirect = reply_on("/images/old.png");
  redirect.status = 302;
  redirect.headers = {{"Location", url("/images/new.png")}};
  service->script(redirect);
  std::ofstream(images.file("new.png"), std::ios::binary) << "new";
  bytes data;
  EXPECT_EQ(client.get(url("/images/old.png"), data, "image/"), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "new");
}

// A reply larger than the limit is refused whether or not it announced its
// length; one of exactly the limit is accepted.
TEST_F(HttpClientTest, GetRefusesBodiesOverTheLimit) {
  struct {
    std::size_t size;
    bool omit_length;
    int result;
  } const cases[] = {
      {http_client::max_get_bytes + 1, false, -1},
      {http_client::max_get_bytes + 1, true, -1},
      {http_client::max_get_bytes, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.omit_length ? " without length" : " with length"));
    auto big = reply_on("/images/big.png");
    big.content_type = std::string("image/png");
    big.filler_bytes = c.size;
    big.omit_length = c.omit_length;
    service->script(big);
    bytes data;
    EXPECT_EQ(client.get(url("/images/big.png"), data, "image/"), c.result);
    EXPECT_EQ(data.size(), c.result == 0 ? c.size : 0u);
  }
}

TEST_F(HttpClientTest, CookiesOfOneTransferGoWithTheNext) {
  auto with_cookie = reply_on("/images/a.png");
  with_cookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
  service->script(with_cookie);
  bytes data;
  EXPECT_EQ(client.get(url("/images/a.png"), data, ""), 0);
  std::string reply;
  std::vector<http_multipart_form_field_base*> fields;
  EXPECT_EQ(client.post_multipart(url("/upload_service.php"), fields, reply), 0);
  auto seen = service->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("Cookie"), std::string("session=abc"));
}

TEST_F(HttpClientTest, CookieFileIsPrivateAndRemovedWithTheClient) {
  std::string folder;
  {
    http_client own;
    ASSERT_FALSE(own.cookie_file().empty());
    folder = boost::filesystem::path(own.cookie_file()).parent_path().string();
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(boost::filesystem::is_regular_file(own.cookie_file()));
    EXPECT_NE(own.cookie_file(), client.cookie_file());
  }
  EXPECT_FALSE(boost::filesystem::exists(folder));
}

// Parts arrive in the order of the fields; a file field whose file is
// missing is left out with an error line, and every field is deleted.
TEST_F(HttpClientTest, MultipartSendsPartsInOrderAndSkipsMissingFile) {
  const std::string recording = images.file("recording.raw");
  const std::string sound("\x01\x00\xff\x7f\x00\x80", 6);
  std::ofstream(recording, std::ios::binary) << sound;

  int deleted = 0;
  auto* action = new counted<http_multipart_form_field_string>(deleted);
  action->set_name("action");
  action->set_value("recognize");
  auto* fingerprint = new counted<http_multipart_form_field_binary>(deleted);
  fingerprint->set_name("fingerprint");
  fingerprint->set_data({0, 1, 2, 255});
  auto* missing = new counted<http_multipart_form_field_file>(deleted);
  missing->set_name("lost");
  missing->set_file_name(images.file("no-such-file.raw"));
  auto* file = new counted<http_multipart_form_field_file>(deleted);
  file->set_name("song");
  file->set_file_name(recording);
  auto* last = new counted<http_multipart_form_field_string>(deleted);
  last->set_name("song_id");
  last->set_value("42");
  std::vector<http_multipart_form_field_base*> fields = {action, fingerprint, missing, file, last};

  std::string reply = "before:";
  CaptureStderr();
  int result = client.post_multipart(url("/upload_service.php"), fields, reply);
  std::string errors = GetCapturedStderr();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(reply, "before:OK");
  EXPECT_THAT(errors, HasSubstr("ERROR: curl_formadd file failed!"));
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(deleted, 5);

  auto seen = service->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].header("Expect"));
  const auto& parts = seen[0].parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "action");
  EXPECT_FALSE(parts[0].filename);
  EXPECT_EQ(parts[0].data, "recognize");
  EXPECT_EQ(parts[1].name, "fingerprint");
  EXPECT_EQ(parts[1].filename, std::string("file"));
  EXPECT_EQ(parts[1].data, std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(parts[2].name, "song");
  EXPECT_EQ(parts[2].filename, std::string("file"));
  EXPECT_EQ(parts[2].data, sound);
  EXPECT_EQ(parts[3].name, "song_id");
  EXPECT_EQ(parts[3].data, "42");
}

TEST_F(HttpClientTest, AfterAbortNothingReachesTheServer) {
  client.set_abort(true);
  int deleted = 0;
  auto* field = new counted<http_multipart_form_field_string>(deleted);
  field->set_name("a");
  std::vector<http_multipart_form_field_base*> fields = {field};
  std::string reply;
  bytes data;
  EXPECT_EQ(client.post(url("/service.php"), "application/json", "{}", reply), -1);
  EXPECT_EQ(client.get(url("/images/a.png"), data, "image/"), -1);
  EXPECT_EQ(client.post_multipart(url("/upload_service.php"), fields, reply), -1);
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(fields.empty());
  EXPECT_TRUE(settled_requests().empty());
}

TEST_F(HttpClientTest, AbortEndsATransferInProgress) {
  auto slow = reply_on("/service.php");
  slow.delay_ms = 60000;
  service->script(slow);
  std::string reply;
  auto result = std::async(std::launch::async, [&] {
    return client.post(url("/service.php"), "application/json", "{}", reply);
  });
  ASSERT_TRUE(service->wait_for_requests(1, std::chrono::seconds(30)));
  client.set_abort(true);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), -1);
}

// Without a transfer handle nothing can be sent: that is a failure (-1),
// never a success with an empty reply.
TEST_F(HttpClientTest, NoTransferHandleIsAFailure) {
  int deleted = 0;
  auto* field = new counted<http_multipart_form_field_string>(deleted);
  field->set_name("a");
  std::vector<http_multipart_form_field_base*> fields = {field};
  std::string reply = "old";
  bytes data = {1, 2};
  int post_result, get_result, multipart_result;
  std::string escaped;
  CaptureStderr();
  {
    core2::testing::curl_init_failure_scope failing;
    post_result = client.post(url("/service.php"), "application/json", "{}", reply);
    get_result = client.get(url("/images/a.png"), data, "image/");
    multipart_result = client.post_multipart(url("/upload_service.php"), fields, reply);
    escaped = client.escape("a b");
  }
  std::string errors = GetCapturedStderr();
  EXPECT_EQ(post_result, -1);
  EXPECT_EQ(get_result, -1);
  EXPECT_EQ(multipart_result, -1);
  EXPECT_TRUE(reply.empty());
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(escaped, "");
  EXPECT_THAT(errors, HasSubstr("ERROR: cURL is not initialized"));
  EXPECT_TRUE(settled_requests().empty());
}

TEST_F(HttpClientTest, FailedTransferWritesItsReasonAndUrl) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(core2::testing::closed_port()) + "/service.php";
  std::string reply;
  CaptureStderr();
  client.post(closed, "application/json", "{}", reply);
  std::string errors = GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("ERROR: cURL: "));
  EXPECT_THAT(errors, HasSubstr(" on host: " + closed));
}

// The three transfers, each run against one path of the stand-in.
enum class transfer { post, get, multipart };

const char* name_of(transfer kind) {
  return kind == transfer::post ? "POST" : kind == transfer::get ? "GET" : "multipart";
}

const char* path_of(transfer kind) {
  return kind == transfer::post  ? "/service.php"
         : kind == transfer::get ? "/images/a.png"
                                 : "/upload_service.php";
}

constexpr transfer kEveryTransfer[] = {transfer::post, transfer::get, transfer::multipart};

// A result no transfer returns: the transfer had not ended after a minute
// and was aborted.
constexpr int kDidNotEnd = -1000;

// Runs one transfer of `client` to `url` and answers its result; a transfer
// that has not ended after a minute is aborted (and with it every later
// transfer of `client`), so that a client that waits on a hostile reply for
// ever fails the test instead of hanging it. A failed transfer must leave
// nothing of its reply behind.
int run_bounded(http_client& client, transfer kind, const std::string& url) {
  auto result = std::async(std::launch::async, [&] {
    const std::string earlier = kind == transfer::multipart ? "earlier:" : "";
    std::string reply = earlier;
    bytes data;
    std::vector<http_multipart_form_field_base*> fields;
    int outcome = kind == transfer::post  ? client.post(url, "application/json", "{}", reply)
                  : kind == transfer::get ? client.get(url, data, "image/")
                                          : client.post_multipart(url, fields, reply);
    if (outcome != 0) {
      // (Not printed: a failure could hold megabytes.)
      EXPECT_TRUE(reply == earlier) << reply.size() << " bytes in the reply";
      EXPECT_TRUE(data.empty()) << data.size() << " bytes in the reply";
    }
    return outcome;
  });
  if (result.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return result.get();
  client.set_abort(true);
  result.wait();
  return kDidNotEnd;
}

// Replies that never end, stall or break off fail the transfer with -1, even
// after a "200" status line, and never hold it longer than the low-speed
// window allows.
TEST_F(HttpClientTest, HostileRepliesFailWithMinusOne) {
  const std::string status_line = "HTTP/1.1 200 OK\r\n";
  struct {
    const char* name;
    std::function<void(stand_in::scripted_reply&)> shape;
  } const cases[] = {
      {"endless body", [](stand_in::scripted_reply& r) { r.endless = true; }},
      {"cut after the status line",
       [&](stand_in::scripted_reply& r) {
         r.body = "{}";
         r.cut_after = status_line.size();
       }},
      {"cut inside the headers", [](stand_in::scripted_reply& r) { r.cut_after = 30; }},
      {"cut inside the body",
       [](stand_in::scripted_reply& r) {
         r.filler_bytes = 100000;
         r.cut_after = 5000;
       }},
      {"one byte every 100 ms",
       [](stand_in::scripted_reply& r) {
         r.filler_bytes = 100000;
         r.drip_ms = 100;
       }},
      {"nothing for a minute", [](stand_in::scripted_reply& r) { r.delay_ms = 60000; }},
  };
  for (const auto& c : cases) {
    for (transfer kind : kEveryTransfer) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(kind));
      auto hostile = reply_on(path_of(kind));
      hostile.content_type = std::string("image/png");
      c.shape(hostile);
      service->script(hostile);
      // A client of its own: one that had to be aborted fails no other case.
      http_client own;
      own.set_low_speed_window(std::chrono::seconds(1));
      EXPECT_EQ(run_bounded(own, kind, url(path_of(kind))), -1);
      service->clear_script();
    }
  }
}

// POST and multipart replies are capped far above any real reply: one of
// exactly the cap arrives whole.
TEST_F(HttpClientTest, PostAcceptsARepliesUpToItsCap) {
  auto big = reply_on("/service.php");
  big.filler_bytes = http_client::max_reply_bytes;
  big.omit_length = true;
  service->script(big);
  std::string reply;
  EXPECT_EQ(client.post(url("/service.php"), "application/json", "{}", reply), 0);
  EXPECT_EQ(reply.size(), http_client::max_reply_bytes);
}

// A redirect loop of a GET ends after the first request and 5 redirects;
// a call to the service (POST, multipart form) ends at the first.
TEST_F(HttpClientTest, RedirectsStopAfterFive) {
  for (transfer kind : kEveryTransfer) {
    SCOPED_TRACE(name_of(kind));
    service->clear_requests();
    auto loop = reply_on(path_of(kind));
    loop.status = 302;
    loop.headers = {{"Location", url(path_of(kind))}};
    loop.times = 0;
    service->script(loop);
    EXPECT_EQ(run_bounded(client, kind, url(path_of(kind))), -1);
    service->clear_script();
    EXPECT_EQ(settled_requests().size(), kind == transfer::get ? 6u : 1u);
  }
}

// A call to the web service, a JSON POST or a multipart form (a
// fingerprint, a crash report), is answered by the service or fails: a
// reply that redirects it, to another port that would answer 200, fails it
// with -1 and an error line, whatever the redirect's kind, and neither the
// call nor its form reaches the other server. A GET (an artwork) still
// follows.
TEST_F(HttpClientTest, ACallToTheServiceFollowsNoRedirect) {
  stand_in::web_service_options options;
  options.test_hooks = true;
  options.images_dir = images.path().string();
  stand_in::web_service elsewhere(options);
  std::string error;
  ASSERT_TRUE(elsewhere.start(&error)) << error;
  std::ofstream(images.file("moved.png"), std::ios::binary) << "moved";
  for (int status : {301, 302, 303, 307, 308}) {
    for (transfer kind : kEveryTransfer) {
      SCOPED_TRACE(std::to_string(status) + ", " + name_of(kind));
      service->clear_requests();
      elsewhere.clear_requests();
      auto redirect = reply_on(path_of(kind));
      redirect.status = status;
      redirect.body = "{\"id\":3,\"result\":{}}";
      redirect.headers = {
          {"Location", elsewhere.url(kind == transfer::get ? "/images/moved.png" : path_of(kind))}};
      service->script(redirect);
      std::string reply;
      bytes data;
      // The form's field, which post_multipart takes over.
      std::vector<http_multipart_form_field_base*> fields;
      if (kind == transfer::multipart) {
        auto* user = new http_multipart_form_field_string;
        user->set_name("user");
        user->set_value("user-1");
        fields.push_back(user);
      }
      CaptureStderr();
      const int result =
          kind == transfer::post
              ? client.post(url(path_of(kind)), "application/json", "{\"id\":3}", reply)
          : kind == transfer::get ? client.get(url(path_of(kind)), data, "")
                                  : client.post_multipart(url(path_of(kind)), fields, reply);
      const std::string log = GetCapturedStderr();
      service->clear_script();
      EXPECT_EQ(settled_requests().size(), 1u);
      if (kind == transfer::get) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::string(data.begin(), data.end()), "moved");
        continue;
      }
      EXPECT_EQ(result, -1);
      EXPECT_EQ(reply, "");
      EXPECT_THAT(log, HasSubstr("cURL: the reply redirects (" + std::to_string(status) +
                                 "), which is not followed, on host: " + url(path_of(kind))));
      EXPECT_TRUE(elsewhere.requests().empty());
    }
  }
}

// An option that libcurl refuses fails the transfers that set it, with an
// error line naming it, before anything is sent.
TEST_F(HttpClientTest, RefusedOptionFailsTheTransfer) {
  std::ofstream(images.file("a.png")) << "pixels";
  const struct {
    CURLoption option;
    const char* name;
    bool fails[3];  // post, get, multipart
  } cases[] = {
      {CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", {true, true, true}},
      {CURLOPT_MAXREDIRS, "MAXREDIRS", {true, true, true}},
      {CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME", {true, true, true}},
      {CURLOPT_MAXFILESIZE_LARGE, "MAXFILESIZE_LARGE", {true, true, true}},
      {CURLOPT_POSTFIELDS, "POSTFIELDS", {true, false, false}},
      {CURLOPT_TIMEOUT, "TIMEOUT", {true, true, true}},
      {CURLOPT_COOKIEJAR, "COOKIEJAR", {false, true, true}},
      {CURLOPT_MIMEPOST, "MIMEPOST", {false, false, true}},
  };
  for (const auto& c : cases) {
    for (transfer kind : kEveryTransfer) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(kind));
      const bool fails = c.fails[static_cast<int>(kind)];
      service->clear_requests();
      CaptureStderr();
      int result;
      {
        core2::testing::curl_option_refusal_scope refusing(c.option);
        result = run_bounded(client, kind, url(path_of(kind)));
      }
      std::string errors = GetCapturedStderr();
      if (fails) {
        EXPECT_EQ(result, -1);
        EXPECT_THAT(errors, HasSubstr(std::string("ERROR: cURL: option ") + c.name + " refused"));
        EXPECT_TRUE(settled_requests().empty());
      } else {
        EXPECT_EQ(result, 0);
      }
    }
  }
}

// A self-signed certificate for 127.0.0.1, with its key.
constexpr char kSelfSignedPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgICcGmREfmFiMflTZ
kb3IBa8/CB6z11P59HzuuI/VFDehRANCAARsXqVe4T0e7t5VHShdsOGACLY1Jzb6
zbtmLDCSMJXxHz6J5jUOZdjMCjBJ3G2x9bP2/9OctIXibTNorS9varNb
-----END PRIVATE KEY-----
-----BEGIN CERTIFICATE-----
MIIBmzCCAUGgAwIBAgIUUhOwCm9ng31Ge6ImL08gwTDIoQ8wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMjEzMjMyNloYDzIxMjYxMTE4
MTMyMzI2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARsXqVe4T0e7t5VHShdsOGACLY1Jzb6zbtmLDCSMJXxHz6J5jUOZdjM
CjBJ3G2x9bP2/9OctIXibTNorS9varNbo28wbTAdBgNVHQ4EFgQU5XiM6tbIPRAg
XFkxuq0SgG98t9owHwYDVR0jBBgwFoAU5XiM6tbIPRAgXFkxuq0SgG98t9owDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDSAAwRQIhAIBlrxXYJRFVthhkd7ppETKYHGz7utk5+vWkCdzo12OxAiA/
xMc9ipuIZBs4HTqABAZHgOk3UQ6oWqx63kCxFwjOuw==
-----END CERTIFICATE-----
)";

// A server whose certificate the system does not vouch for is not trusted
// with any request, although it speaks https well.
TEST(HttpClientCertificateTest, UntrustedCertificateFailsEveryTransfer) {
  enable_error_log();
  core2::testing::temp_dir folder;
  const std::string pem = folder.file("server.pem");
  std::ofstream(pem) << kSelfSignedPem;
  core2::testing::tls_server server(pem);
  ASSERT_TRUE(server.listening());
  const std::string origin = "https://127.0.0.1:" + std::to_string(server.port());

  // The control: without certificate checks the server answers.
  {
    core2::curl::easy_handle handle(curl_easy_init());
    curl_easy_setopt(handle.get(), CURLOPT_URL, (origin + "/service.php").c_str());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(
        handle.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    ASSERT_EQ(curl_easy_perform(handle.get()), CURLE_OK);
    ASSERT_EQ(server.answered(), 1);
  }

  http_client client;
  for (transfer kind : kEveryTransfer) {
    SCOPED_TRACE(name_of(kind));
    CaptureStderr();
    EXPECT_EQ(run_bounded(client, kind, origin + path_of(kind)), -1);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("certificate"));
  }
  EXPECT_EQ(server.answered(), 1);
}

// Every transfer checks the peer's certificate and the host it names; the
// low-speed window is 30 s unless a test shortens it.
TEST_F(HttpClientTest, EveryTransferVerifiesPeerAndHost) {
  std::ofstream(images.file("a.png")) << "pixels";
  for (transfer kind : kEveryTransfer) {
    SCOPED_TRACE(name_of(kind));
    core2::testing::curl_option_recorder options;
    EXPECT_EQ(run_bounded(client, kind, url(path_of(kind))), 0);
    EXPECT_EQ(options.value(CURLOPT_SSL_VERIFYPEER), 1);
    EXPECT_EQ(options.value(CURLOPT_SSL_VERIFYHOST), 2);
    EXPECT_EQ(options.value(CURLOPT_LOW_SPEED_TIME), 30);
  }
}

TEST(HttpClientEscapeTest, EscapeAndUnescapeWholeTexts) {
  http_client client;
  EXPECT_EQ(client.escape("a b&c/\xc3\xa9"), "a%20b%26c%2F%C3%A9");
  EXPECT_EQ(client.unescape("a%20b%26c%2F%C3%A9"), "a b&c/\xc3\xa9");
  EXPECT_EQ(client.unescape("x%00y"), std::string("x\0y", 3));
  EXPECT_EQ(client.escape(""), "");
}

TEST(HttpClientInstanceTest, OneClientForTheProcess) {
  EXPECT_EQ(&http_client::instance(), &http_client::instance());
}

}  // namespace
}  // namespace core2
