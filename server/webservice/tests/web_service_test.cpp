/*
 * Drives a web service from outside with an HTTP client and checks the replies, in two ways. The
 * fixture tests run the service inside the test process on a port found at start, and reach it
 * through its URLs and, for scripting and the request log, also through its own methods. The
 * program tests spawn the server as a child, learn its address from the first line it prints, and
 * stop it with signals. In both, the client's calls give 0 for a successful reply and the HTTP
 * status for a refused one, so a JSON-RPC error arrives as 0 with the error inside the body.
 */
#include "web_service.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <civetweb.h>
#include <pthread.h>
#include <boost/optional/optional_io.hpp>

#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "web_client/http_client.h"

// posix_spawn takes the child's environment as an argument; passing this variable on gives the
// server program the same environment as the test.
extern char** environ;

namespace stand_in {
namespace {

using core2::http_client;
using bytes = std::vector<std::uint8_t>;

// A text that does not parse is recorded as a failure and printed, but the test goes on with
// whatever value came out. Reading a member as the wrong type then throws in picojson, so tests
// that cannot be sure of the shape check it with is<> first.
picojson::value parse(const std::string& text) {
  picojson::value v;
  EXPECT_EQ(picojson::parse(v, text), "") << text;
  return v;
}

// Each test gets a fresh folder, service and client. The service does not exist until the test
// calls start(), so url(), script() and requests() can be used only after that.
class WebServiceTest : public ::testing::Test {
 protected:
  // The hooks are a choice for each test because the service behaves differently with them: only
  // then does it take scripts and keep a request log. Without images the folder still exists, but
  // the service is not told of it.
  void start(bool test_hooks, bool with_images = true) {
    web_service_options options;
    if (with_images) options.images_dir = images.path().string();
    options.test_hooks = test_hooks;
    // The one device known in the fixture tests. A call has to name it in params.userId to get
    // past the device check; other names, or none, get error 1001.
    options.known_devices = {"user-1"};
    service = std::make_unique<web_service>(options);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    // Checks that a real port came out of the start, since the URLs the tests use are built on it.
    ASSERT_GT(service->port(), 0);
  }

  // Declared before the service so that it is destroyed after it: members go in reverse order, and
  // the folder must outlive the service that reads from it.
  core2::testing::temp_dir images;
  std::unique_ptr<web_service> service;
  http_client client;
};

// Envelopes that are not calls, calls of methods the endpoint does not
// know and calls from devices the service does not know get their errors,
// with the call's id where it has one.
TEST_F(WebServiceTest, MalformedCallsAndUnknownDevicesGetTheirErrors) {
  start(false);
  const struct {
    const char* path;
    const char* body;
    // The id expected back, which is 0 where the envelope is no call, even if the body carries
    // one: {"id":18} without a method is answered with id 0. Once the method is a string and the
    // id a number, the id is echoed, also in errors.
    int id;
    // -32600 is for a broken envelope, -32601 for a method this endpoint does not have, and 1001
    // for a device that is unknown or not named. The methods belong to their endpoints: "social"
    // is unknown at /service.php and "get_tags" at /social/service.php, though each exists at the
    // other.
    int code;
  } cases[] = {
      {"/service.php", "{\"id\":18}", 0, -32600},
      {"/service.php", "{\"id\":\"18\",\"method\":\"get_tags\"}", 0, -32600},
      {"/service.php", "{\"id\":18,\"method\":7}", 0, -32600},
      {"/service.php",
       "{\"id\":18,\"method\":\"no_such_method\",\"params\":{\"userId\":\"user-1\"}}", 18, -32601},
      {"/service.php", "{\"id\":21,\"method\":\"social\",\"params\":{\"userId\":\"user-1\"}}", 21,
       -32601},
      {"/social/service.php",
       "{\"id\":12,\"method\":\"get_tags\",\"params\":{\"userId\":\"user-1\"}}", 12, -32601},
      {"/service.php", "{\"id\":18,\"method\":\"get_account_online_peers\"}", 18, 1001},
      {"/service.php",
       "{\"id\":18,\"method\":\"get_account_online_peers\",\"params\":{\"userId\":\"nobody\"}}", 18,
       1001},
      {"/social/service.php",
       "{\"id\":21,\"method\":\"social\",\"params\":{\"userId\":\"nobody\"}}", 21, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string reply;
    // The post itself must succeed in each case, since these errors are reported in the envelope
    // and not by the HTTP status.
    ASSERT_EQ(client.post(service->url(c.path), "application/json", c.body, reply), 0);
    picojson::value v = parse(reply);
    EXPECT_EQ(v.get("id").get<double>(), c.id);
    EXPECT_EQ(v.get("error").get("code").get<double>(), c.code);
    EXPECT_TRUE(v.get("result").is<picojson::null>());
  }
}

TEST_F(WebServiceTest, UploadListensCountsCompleteListensAndRefusesBrokenOnes) {
  start(false);
  const std::string listen =
      R"({"songId":"s","endTime":3,"date":1700000000,"timeZone":60,"sourceType":"list",)"
      R"("action":"skip","mode":"ordered"})";
  // One listen and 100 more joined by commas make 101, which is refused as a whole: the reply is
  // an error and no count of a part that was taken.
  std::string hundred_and_one = listen;
  for (int i = 0; i < 100; ++i) hundred_and_one += "," + listen;
  // The refused rows each break one thing: too many listens, an object in place of the array, an
  // element that is no object, an endTime that is a string, and a missing songId. Empty strings
  // and an empty array are accepted input, the latter with a count of 0.
  struct row {
    std::string listens;
    int uploaded;  // -1: an error envelope
  } const cases[] = {
      {"[" + listen + "," + listen + "]", 2},
      {"[]", 0},
      {"[" + hundred_and_one + "]", -1},
      {"{}", -1},
      {"[1]", -1},
      {R"([{"songId":"s","endTime":"3","date":1,"timeZone":0,"sourceType":"","action":"",)"
       R"("mode":""}])",
       -1},
      {R"([{"endTime":3,"date":1,"timeZone":0,"sourceType":"","action":"","mode":""}])", -1},
  };
  for (const row& c : cases) {
    // Cut to 80 characters, as the row with 101 listens would flood the failure output.
    SCOPED_TRACE(c.listens.substr(0, 80));
    std::string reply;
    ASSERT_EQ(
        client.post(service->url("/service.php"), "application/json",
                    R"({"id":7,"method":"upload_listens","params":{"userId":"user-1","listens":)" +
                        c.listens + "}}",
                    reply),
        0);
    picojson::value v = parse(reply);
    EXPECT_EQ(v.get("id").get<double>(), 7);
    // Result and error exclude each other: the one that does not apply must be null.
    if (c.uploaded >= 0) {
      EXPECT_EQ(v.get("result").get("uploadedListens").get<double>(), c.uploaded);
      EXPECT_TRUE(v.get("error").is<picojson::null>());
    } else {
      EXPECT_EQ(v.get("error").get("code").get<double>(), -32602);
      EXPECT_TRUE(v.get("result").is<picojson::null>());
    }
  }
}

TEST_F(WebServiceTest, BodyThatIsNoJsonObjectGetsAnErrorEnvelope) {
  start(false);
  // "[1,2]" is valid JSON but no object, and it gets the same parse error as text that is no JSON.
  // No id can be read from any of these bodies, so the reply has id 0.
  for (const char* body : {"", "not json", "[1,2]"}) {
    SCOPED_TRACE(body);
    std::string reply;
    ASSERT_EQ(client.post(service->url("/service.php"), "application/json", body, reply), 0);
    picojson::value v = parse(reply);
    ASSERT_TRUE(v.is<picojson::object>());
    EXPECT_EQ(v.get("id").get<double>(), 0);
    EXPECT_EQ(v.get("error").get("code").get<double>(), -32700);
    EXPECT_TRUE(v.get("result").is<picojson::null>());
  }
}

// The handlers run on civetweb's workers, whose stacks are the smallest
// any parser runs on: a body nested deeper than the parser's bound, about
// 2 KB of brackets or far more, is a parse error there and ends nothing;
// the deepest call still accepted is answered as a call. The test hooks
// read their bodies through the same parser.
TEST_F(WebServiceTest, BodiesNestedTooDeepAreParseErrorsOnTheWorkersStacks) {
  start(true);
  // Wraps the number 1 in the given count of levels: nest("[", "]", 2) gives [[1]]. With "{\"a\":"
  // and "}" each level takes six bytes, so 100,000 objects make a body of about 600 KB.
  auto nest = [](const char* open, const char* close, int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  // A call whose params (two levels with the envelope) carry `deep`.
  auto call = [](const std::string& deep) {
    return R"({"id":7,"method":"get_tags","params":{"userId":"user-1","deep":)" + deep + "}}";
  };
  // The envelope and its params already use two levels, so this many more reach the bound exactly
  // and one more goes beyond it. The first three cases test both sides of that edge, and follow
  // the constant if it changes.
  const int room = core2::kMaxJsonDepth - 2;
  struct body_case {
    const char* what;
    std::string path;
    std::string body;
    // Whether the parser is expected to accept the body; it decides both the id and the error
    // wanted below.
    bool parsed;
  };
  const std::vector<body_case> cases = {
      {"objects to the bound", "/service.php", call(nest("{\"a\":", "}", room)), true},
      {"arrays to the bound", "/service.php", call(nest("[", "]", room)), true},
      {"objects one beyond", "/service.php", call(nest("{\"a\":", "}", room + 1)), false},
      {"1,000 arrays", "/service.php", call(nest("[", "]", 1000)), false},
      {"1,000 objects", "/service.php", call(nest("{\"\":", "}", 1000)), false},
      {"100,000 objects", "/service.php", call(nest("{\"a\":", "}", 100000)), false},
      {"100,000 arrays", "/social/service.php", call(nest("[", "]", 100000)), false},
      {"a script", "/test/script", nest("[", "]", 100000), false},
      {"a seed", "/test/seed", nest("{\"a\":", "}", 100000), false},
      {"a mood map", "/test/mood_map", nest("[", "]", 100000), false},
  };
  for (const body_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply;
    const int status = client.post(service->url(c.path), "application/json", c.body, reply);
    // The hooks do not speak JSON-RPC: they refuse a body they cannot parse with status 400, and
    // there is no envelope to look into.
    if (c.path.compare(0, 6, "/test/") == 0) {
      EXPECT_EQ(status, 400);
      continue;
    }
    ASSERT_EQ(status, 0);
    picojson::value v = parse(reply);
    EXPECT_EQ(v.get("id").get<double>(), c.parsed ? 7 : 0);
    const picojson::value& error = v.get("error");
    // The types are checked before the reads because picojson throws on a wrong one, and an
    // accepted call may have no error object at all. For accepted bodies only the parse error is
    // ruled out; any other answer would do.
    const bool parse_error = error.is<picojson::object>() && error.get("code").is<double>() &&
                             error.get("code").get<double>() == -32700;
    EXPECT_EQ(parse_error, !c.parsed) << reply;
  }
  // Still serving.
  std::string reply;
  ASSERT_EQ(client.post(service->url("/service.php"), "application/json", call("{}"), reply), 0);
  EXPECT_EQ(parse(reply).get("id").get<double>(), 7);
}

// The stack the parser's bound is made for is civetweb's: its workers get
// no more (the stand-ins set no stack size of their own), and no less.
TEST(CivetwebStackTest, WorkersHaveTheSmallestParserStack) {
  // Declared before the server is started, so that the library is initialised first and released
  // when the test ends, after mg_stop().
  struct civetweb_library {
    civetweb_library() { mg_init_library(0); }
    ~civetweb_library() { mg_exit_library(); }
  } library;
  // Port 0 lets the system pick a free one, which is asked for after the start. The single worker
  // is the thread whose stack gets measured.
  const char* config[] = {"listening_ports", "127.0.0.1:0", "num_threads", "1", nullptr};
  mg_callbacks callbacks{};
  // Static because the handler has to convert to a plain function pointer and so can capture
  // nothing. It stays 0 if the attributes cannot be read, and then the comparison at the end
  // fails.
  static std::size_t stack_size = 0;
  mg_context* context = mg_start(&callbacks, nullptr, config);
  ASSERT_NE(context, nullptr);
  mg_set_request_handler(
      context, "/",
      [](mg_connection* conn, void*) {
        pthread_attr_t attributes;
        // Asks for the attributes of the running thread, which is the civetweb worker here and not
        // the test's thread. They hold resources of their own and have to be destroyed after a
        // successful read.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
          pthread_attr_getstacksize(&attributes, &stack_size);
          pthread_attr_destroy(&attributes);
        }
        mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // A value other than 0 tells civetweb that the request has been answered, so it does not
        // go on to handle it itself.
        return 200;
      },
      nullptr);
  mg_server_port port{};
  ASSERT_EQ(mg_get_server_ports(context, 1, &port), 1);
  bytes data;
  http_client client;
  EXPECT_EQ(client.get("http://127.0.0.1:" + std::to_string(port.port) + "/", data, ""), 0);
  // Ends the workers before the size is compared and before the library is released.
  mg_stop(context);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime enlarges a stack asked for that is smaller
  // than its own needs (its thread-local storage and 128 KB more).
  EXPECT_GE(stack_size, core2::kSmallestParserStack);
#else
  EXPECT_EQ(stack_size, core2::kSmallestParserStack);
#endif
}

TEST_F(WebServiceTest, WrongMethodsAndPathsAreRefused) {
  start(false);
  bytes data;
  std::string reply;
  EXPECT_EQ(client.get(service->url("/service.php"), data, ""), 405);
  EXPECT_EQ(client.get(service->url("/upload_service.php"), data, ""), 405);
  EXPECT_EQ(client.get(service->url("/elsewhere"), data, ""), 404);
  EXPECT_EQ(client.post(service->url("/upload_service.php"), "text/plain", "x", reply), 400);
  // No a.png was put into the folder, yet the answer is 405 and not 404: a wrong method is refused
  // whether or not the image exists.
  EXPECT_EQ(client.post(service->url("/images/a.png"), "text/plain", "x", reply), 405);
}

TEST_F(WebServiceTest, UploadEndpointAcceptsMultipartForms) {
  start(false);
  auto* field = new core2::http_multipart_form_field_string;
  field->set_name("action");
  field->set_value("recognize");
  std::vector<core2::http_multipart_form_field_base*> fields = {field};
  std::string reply;
  EXPECT_EQ(client.post_multipart(service->url("/upload_service.php"), fields, reply), 0);
  EXPECT_EQ(reply, "OK");
}

TEST_F(WebServiceTest, CrashReportsNeedTheirDump) {
  start(false);
  struct form_case {
    // The version is sent in every case, so only the dump part makes the difference. A file part
    // under another name counts no more than a missing one.
    const char* dump_field;  // nullptr: no file part
    std::vector<std::uint8_t> dump;
    int status;
  };
  const form_case cases[] = {
      {"minidump", {'d', 'm', 'p'}, 0}, {nullptr, {}, 400}, {"other", {'d'}, 400}};
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.status);
    auto* version = new core2::http_multipart_form_field_string;
    version->set_name("version");
    version->set_value("723");
    std::vector<core2::http_multipart_form_field_base*> fields = {version};
    if (c.dump_field != nullptr) {
      auto* dump = new core2::http_multipart_form_field_binary;
      dump->set_name(c.dump_field);
      dump->set_data(c.dump);
      fields.push_back(dump);
    }
    std::string reply;
    EXPECT_EQ(client.post_multipart(service->url("/error_service.php"), fields, reply), c.status);
  }
}

TEST_F(WebServiceTest, ImagesComeOnlyFromTheImagesFolder) {
  // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the service starts. The upper-case extension checks that such a name is served
  // too.
  std::ofstream(images.file("cover.PNG"), std::ios::binary) << "png bytes";
  std::ofstream(images.file("photo.jpg"), std::ios::binary) << "jpeg bytes";
  std::ofstream(images.file(".hidden.png"), std::ios::binary) << "hidden";
  start(false);
  bytes data;
  EXPECT_EQ(client.get(service->url("/images/cover.PNG"), data, "image/png"), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "png bytes");
  EXPECT_EQ(client.get(service->url("/images/photo.jpg"), data, "image/jpeg"), 0);
  // The hidden file does exist, so its 404 comes from its name. The others are a missing file, an
  // empty name, and names whose encoded slashes would lead to another folder once decoded.
  for (const char* refused : {"/images/.hidden.png", "/images/missing.png", "/images/",
                              "/images/..%2f..%2fetc%2fpasswd", "/images/sub%2fcover.PNG"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(client.get(service->url(refused), data, ""), 404);
  }
}

TEST_F(WebServiceTest, WithoutImagesFolderNoImages) {
  // The file is there all the same, so the 404 shows that the service has no folder to serve from.
  std::ofstream(images.file("cover.png"), std::ios::binary) << "png bytes";
  start(false, false);
  bytes data;
  EXPECT_EQ(client.get(service->url("/images/cover.png"), data, ""), 404);
}

TEST_F(WebServiceTest, WithoutTheTestFlagThereAreNoHooks) {
  start(false);
  // Scripting is refused through the method as well as over HTTP, and the ordinary call below
  // leaves no entry in the log.
  EXPECT_FALSE(service->script(scripted_reply()));
  bytes data;
  std::string reply;
  EXPECT_EQ(
      client.post(service->url("/test/script"), "application/json", "{\"status\":500}", reply),
      404);
  EXPECT_EQ(client.get(service->url("/test/requests"), data, ""), 404);
  EXPECT_EQ(client.post(service->url("/service.php"), "application/json", "{}", reply), 0);
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(WebServiceTest, ScriptedRepliesAnswerTheirPathForTheirNumberOfTimes) {
  start(true);
  scripted_reply twice;
  twice.path = "/service.php";
  twice.status = 503;
  twice.times = 2;
  // Both scripts are in place at once. The requests alternate between the two paths to show that
  // each script is used up by its own path alone: 503, "social", 503, and then the service's own
  // reply.
  service->script(twice);
  scripted_reply other;
  other.path = "/social/service.php";
  other.body = "social";
  service->script(other);

  std::string reply;
  EXPECT_EQ(client.post(service->url("/service.php"), "", "{}", reply), 503);
  EXPECT_EQ(client.post(service->url("/social/service.php"), "", "{}", reply), 0);
  EXPECT_EQ(reply, "social");
  EXPECT_EQ(client.post(service->url("/service.php"), "", "{}", reply), 503);
  EXPECT_EQ(client.post(service->url("/service.php"), "", "{}", reply), 0);
  // Compared as text, which works because picojson keeps an object's members sorted by name:
  // error, id, jsonrpc.
  EXPECT_EQ(reply,
            "{\"error\":{\"code\":-32600,\"data\":{},\"message\":\"Invalid Request\"},"
            "\"id\":0,\"jsonrpc\":\"2.0\"}");

  scripted_reply slow;
  slow.delay_ms = 50;
  // After the delay the service answers by itself, so the reply is the real one and not a scripted
  // body. This script sets no path and still applies to /service.php.
  slow.pass_through = true;
  service->script(slow);
  EXPECT_EQ(
      client.post(service->url("/service.php"), "",
                  "{\"id\":4,\"method\":\"get_tags\",\"params\":{\"userId\":\"user-1\"}}", reply),
      0);
  EXPECT_EQ(reply, "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"songs\":{}}}");
  // Four requests before the slow one and the slow one itself; scripted and ordinary replies are
  // both logged.
  EXPECT_EQ(service->requests().size(), 5u);
}

// The watcher of the bodies' time limits sleeps until the first limit. A
// request whose body was read while it slept ends its reading, and its
// worker goes on (here: a scripted delay); the next request's reading wakes
// the watcher, which must not look at the ended one's limit (under
// AddressSanitizer a use of the ended reading is reported).
TEST_F(WebServiceTest, ABodyReadWhileTheWatcherSleepsIsForgotten) {
  start(true);
  scripted_reply slow;
  slow.delay_ms = 500;
  slow.pass_through = true;
  service->script(slow);
  std::string first_reply;
  int first_status = -1;
  std::thread first([&] {
    // The thread has its own client because the fixture's is in use for the second request at the
    // same time.
    http_client own;
    first_status = own.post(service->url("/service.php"), "", "{}", first_reply);
  });
  // The first request is in its scripted delay once the service recorded it.
  ASSERT_TRUE(core2::testing::wait_until([&] { return service->requests().size() == 1; }));
  std::string reply;
  EXPECT_EQ(client.post(service->url("/service.php"), "", "{}", reply), 0);
  // The thread writes first_status, so it may be read only after the join.
  first.join();
  EXPECT_EQ(first_status, 0);
  EXPECT_EQ(service->requests().size(), 2u);
}

// A reply scripted for one JSON-RPC method is left for that method: another
// call to the same path (or a body that is no call) gets the service's own
// answer, and the scripted one waits for its method.
TEST_F(WebServiceTest, ScriptedRepliesForAMethodWaitForThatMethod) {
  start(true);
  scripted_reply peers;
  peers.path = "/service.php";
  peers.rpc_method = "get_account_online_peers";
  peers.body = "peers";
  service->script(peers);

  std::string reply;
  EXPECT_EQ(
      client.post(service->url("/service.php"), "",
                  "{\"id\":4,\"method\":\"get_tags\",\"params\":{\"userId\":\"user-1\"}}", reply),
      0);
  EXPECT_EQ(reply, "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"songs\":{}}}");
  EXPECT_EQ(client.post(service->url("/service.php"), "", "not a call", reply), 0);
  EXPECT_NE(reply, "peers");
  // This call has no params and would get error 1001 from the service. The scripted reply comes
  // first, so the method name alone is enough to pick it.
  EXPECT_EQ(client.post(service->url("/service.php"), "",
                        "{\"id\":5,\"method\":\"get_account_online_peers\"}", reply),
            0);
  EXPECT_EQ(reply, "peers");
  // Used up: the next call of the method is the service's again.
  EXPECT_EQ(client.post(service->url("/service.php"), "",
                        "{\"id\":6,\"method\":\"get_account_online_peers\"}", reply),
            0);
  EXPECT_NE(reply, "peers");
}

// "get_mood_map" is answered from the mood map given over HTTP: every mood
// with its relations, and of its songs those the call asked for.
TEST_F(WebServiceTest, MoodMapIsServedFromTheGivenMap) {
  start(true);
  std::string reply;
  // The map has to be an array, so an object is refused.
  EXPECT_EQ(client.post(service->url("/test/mood_map"), "application/json", "{}", reply), 400);
  ASSERT_EQ(client.post(service->url("/test/mood_map"), "application/json",
                        "[{\"relations\":[{\"mood\":1,\"relation\":0.5}],\"songs\":[\"a\",\"b\"]},"
                        "{\"relations\":[],\"songs\":[\"c\"]}]",
                        reply),
            0);
  // Of the songs asked for, "b" is in the first mood and "x" in none, so "x" does not appear in
  // the reply. The second mood has only "c", which was not asked for, and is still returned, with
  // an empty list.
  ASSERT_EQ(client.post(service->url("/service.php"), "application/json",
                        "{\"id\":5,\"method\":\"get_mood_map\",\"params\":{\"userId\":\"user-1\","
                        "\"songs\":[\"b\",\"x\"]}}",
                        reply),
            0);
  EXPECT_EQ(reply,
            "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{\"moods\":["
            "{\"relations\":[{\"mood\":1,\"relation\":0.5}],\"songs\":[\"b\"]},"
            "{\"relations\":[],\"songs\":[]}]}}");
}

// The hooks over HTTP, as a test that runs the server as a program uses
// them: script a reply, read the request log back, reset.
TEST_F(WebServiceTest, HooksOverHttp) {
  start(true);
  std::string reply;
  ASSERT_EQ(client.post(service->url("/test/script"), "application/json",
                        "{\"path\":\"/images/a.png\",\"content_type\":null,\"body\":\"raw\","
                        "\"headers\":{\"X-Extra\":\"1\"}}",
                        reply),
            0);
  // A wrong type, a number far beyond what an int can hold, and two negative values. Refusing them
  // must leave the script above in place, because the next request depends on it.
  for (const char* bad :
       {"{\"status\":\"x\"}", "{\"delay_ms\":1e300}", "{\"cut_after\":-1}", "{\"drip_ms\":-5}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(client.post(service->url("/test/script"), "application/json", bad, reply), 400);
  }
  bytes data;
  // The folder has no such image, so the bytes can only come from the script. Its path is matched
  // without the query, which the log keeps apart.
  EXPECT_EQ(client.get(service->url("/images/a.png?size=2"), data, "image/"), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "raw");

  auto* text = new core2::http_multipart_form_field_string;
  text->set_name("song");
  text->set_value("12");
  auto* binary = new core2::http_multipart_form_field_binary;
  binary->set_name("fp");
  binary->set_data({'a', 'b'});
  std::vector<core2::http_multipart_form_field_base*> fields = {text, binary};
  // A fingerprint that names no device is refused, and logged all the same.
  ASSERT_EQ(client.post_multipart(service->url("/upload_service.php"), fields, reply), 403);

  bytes log;
  ASSERT_EQ(client.get(service->url("/test/requests"), log, "application/json"), 0);
  picojson::value records = parse(std::string(log.begin(), log.end()));
  ASSERT_TRUE(records.is<picojson::array>());
  // Only the image request and the upload are logged. The calls to /test/ paths, of which there
  // have been several by now, do not count.
  ASSERT_EQ(records.get<picojson::array>().size(), 2u);
  const picojson::value& get = records.get(0);
  EXPECT_EQ(get.get("method").to_str(), "GET");
  EXPECT_EQ(get.get("path").to_str(), "/images/a.png");
  EXPECT_EQ(get.get("query").to_str(), "size=2");
  const picojson::value& upload = records.get(1);
  EXPECT_EQ(upload.get("path").to_str(), "/upload_service.php");
  const picojson::array& parts = upload.get("parts").get<picojson::array>();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].get("name").to_str(), "song");
  EXPECT_TRUE(parts[0].get("filename").is<picojson::null>());
  EXPECT_EQ(parts[0].get("data").to_str(), "12");
  EXPECT_EQ(parts[1].get("name").to_str(), "fp");
  // The test gave this part no file name, so "file" is what the form field sends by itself. The
  // text part has none, which the log shows as null.
  EXPECT_EQ(parts[1].get("filename").to_str(), "file");
  EXPECT_EQ(parts[1].get("data").to_str(), "ab");

  ASSERT_EQ(client.post(service->url("/test/reset"), "", "", reply), 0);
  EXPECT_TRUE(service->requests().empty());
}

// Runs the server program with its standard output on a pipe; stops it
// with SIGTERM (by its own process id) when the object goes away.
class server_process {
 public:
  explicit server_process(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and closes the reading end, which belongs
    // to the test.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The program's path goes in as argv[0]. This has to be done before the pointers are taken
    // below, since inserting moves the strings they point into.
    args.insert(args.begin(), WEBSERVICE_SERVER_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, WEBSERVICE_SERVER_PATH, &actions, nullptr, argv.data(), environ) != 0)
      _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child now has its own copy of the writing end. If the test kept this one open, reading
    // would never reach the end of the output after the child has gone, and read_line() would
    // block.
    close(out[1]);
    _out = fdopen(out[0], "r");
  }
  ~server_process() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      // Collects the child so that no zombie is left. The pipe is closed only afterwards, so the
      // program can still write while it shuts down.
      wait();
    }
    if (_out != nullptr) fclose(_out);
  }
  std::string read_line() {
    char line[256];
    // The newline is kept, so a full line can be told from one that was cut off. At the end of the
    // output the result is empty.
    return _out != nullptr && fgets(line, sizeof line, _out) != nullptr ? line : "";
  }
  // Waits for the program's end; its exit status, or -1.
  int wait() {
    int status = 0;
    if (_pid <= 0 || waitpid(_pid, &status, 0) != _pid) return -1;
    // Forgotten once collected: the system may give the id to another process, and a later signal,
    // from the destructor for one, would hit that.
    _pid = -1;
    // A child ended by a signal has no exit status and gives -1, so a 0 proves that the program
    // ended by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void terminate() {
    if (_pid > 0) kill(_pid, SIGTERM);
  }
  // kill -9, and waits for the end.
  void kill_now() {
    if (_pid > 0) kill(_pid, SIGKILL);
    wait();
  }

 private:
  pid_t _pid = -1;
  FILE* _out = nullptr;
};

TEST(WebServiceProgramTest, PrintsItsFreePortServesAndStopsOnSigterm) {
  server_process server({"--port", "0", "--test-hooks"});
  // Blocks until the program has printed its address, so no further waiting is needed before the
  // first request.
  std::string line = server.read_line();
  const std::string prefix = "webservice: listening on ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  ASSERT_EQ(line.back(), '\n');
  const std::string base = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  const std::string host = "http://127.0.0.1:";
  ASSERT_EQ(base.compare(0, host.size(), host), 0) << base;
  ASSERT_GT(std::stoi(base.substr(host.size())), 0);

  http_client client;
  std::string reply;
  ASSERT_EQ(client.post(base + "/test/script", "application/json", "{\"status\":404}", reply), 0);
  EXPECT_EQ(client.post(base + "/service.php", "application/json", "{\"id\":1}", reply), 404);
  bytes log;
  ASSERT_EQ(client.get(base + "/test/requests", log, "application/json"), 0);
  picojson::value records = parse(std::string(log.begin(), log.end()));
  ASSERT_EQ(records.get<picojson::array>().size(), 1u);
  EXPECT_EQ(records.get(0).get("body").to_str(), "{\"id\":1}");

  server.terminate();
  // 0 means that the program handled SIGTERM and exited normally; being ended by the signal would
  // give -1.
  EXPECT_EQ(server.wait(), 0);
}

// The base URL the program prints once it listens ("" when it did not).
std::string base_of(server_process& server) {
  const std::string line = server.read_line();
  const std::string prefix = "webservice: listening on ";
  // An empty line already fails the comparison, so back() is not reached for it.
  if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '\n') return "";
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// A service killed (kill -9) while it registers a batch keeps all of it or
// none: the player's retry leaves every song registered and asked for its
// fingerprint, round after round.
TEST(WebServiceProgramTest, AServiceKilledMidBatchLosesNoFingerprintRequest) {
  core2::testing::temp_dir dir;
  // One database for all rounds, so each later round starts on what the killed services left
  // behind.
  const std::string db = dir.file("service.sqlite");
  constexpr int kRounds = 20;
  constexpr int kSongs = 500;
  http_client client;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::string batch = R"({"id":3,"jsonrpc":"2.0","method":"upload_songs","params":{)"
                        R"("userId":"dev-1","songs":[)";
    for (int i = 0; i < kSongs; ++i) {
      if (i > 0) batch += ",";
      // Song 17 of round 3 gets the id "3-17". No id comes up again in another round, so what is
      // asked for in a round belongs to its own batch.
      const std::string n = std::to_string(round) + "-" + std::to_string(i);
      batch += R"({"localId":")" + n + R"(","title":"song )" + n +
               R"(","artist":"band","album":"album )" + std::to_string(round) + R"("})";
    }
    batch += "]}}";
    std::string reply;
    {
      server_process server({"--port", "0", "--db", db, "--test-hooks"});
      const std::string base = base_of(server);
      ASSERT_FALSE(base.empty());
      ASSERT_EQ(
          client.post(base + "/test/seed", "application/json", R"({"devices":["dev-1"]})", reply),
          0);
      std::thread sender([&] {
        http_client own;
        std::string lost;
        // The result is ignored, as the kill may cut the connection before any reply. Killing the
        // server also ends this call, so the join below returns.
        own.post(base + "/service.php", "application/json", batch, lost);
      });
      // Killed as soon as the batch has arrived, while it is stored.
      ASSERT_TRUE(core2::testing::wait_until([&] {
        bytes log;
        // The log leaves out the /test/ requests, so its first entry is the batch.
        return client.get(base + "/test/requests", log, "application/json") == 0 &&
               parse(std::string(log.begin(), log.end())).get<picojson::array>().size() >= 1;
      }));
      server.kill_now();
      sender.join();
    }
    // Started without hooks and without seeding, so it has to know dev-1 from the database. The
    // first server is gone by now, because kill_now() waits for its end.
    server_process server({"--port", "0", "--db", db});
    const std::string base = base_of(server);
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(client.post(base + "/service.php", "application/json", batch, reply), 0);
    const picojson::value answer = parse(reply);
    // A reference into the parsed answer, which is why that is kept in a variable of its own.
    const picojson::value& result = answer.get("result");
    ASSERT_TRUE(result.is<picojson::object>()) << reply.substr(0, 200);
    EXPECT_EQ(result.get("songsIds").get<picojson::object>().size(),
              static_cast<std::size_t>(kSongs));
    // All 500 songs must still be asked for. Had the killed service stored songs but lost their
    // requests, the list would be shorter than the list of ids.
    EXPECT_EQ(result.get("fingerprint").get("full").get<picojson::array>().size(),
              static_cast<std::size_t>(kSongs));
  }
}

TEST(WebServiceProgramTest, BadArgumentsAreRefused) {
  // Port numbers end at 65535. The program must exit by itself with status 2, so the test waits
  // for it without sending a signal.
  server_process server({"--port", "70000"});
  EXPECT_EQ(server.wait(), 2);
}

}  // namespace
}  // namespace stand_in
