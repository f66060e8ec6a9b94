/*
 * Checks a request that answers itself without the web service, and how the request envelope, the
 * common response and the error are read from and written to JSON. An empty request passes its tag
 * and value to the completion handler in a json_empty_response, which the request owns unless the
 * handler clears `keep`. The message tests parse a text, load it into an object and compare its
 * fields or its serialized form, including inputs with null or wrongly typed values.
 */
#include "json_rpc/json_empty_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "web_client/json_error.h"

namespace core2 {
namespace {

TEST(JsonEmptyRequestTest, AnswersItsCompletionWithTagAndValueWithoutSending) {
  int calls = 0;
  // The starting values are ones the handler would not leave behind, so a handler that is never
  // called, or that gets no response, fails the checks below.
  int seen_tag = -1, seen_value = -1;
  bool seen_error = true;
  json_empty_request request(
      [&](json_response* response, json_error* error, bool&) {
        ++calls;
        seen_error = error != nullptr;
        auto* empty = dynamic_cast<json_empty_response*>(response);
        // Inside a lambda ASSERT leaves only the lambda; the test goes on and then fails on the
        // values still at -1.
        ASSERT_NE(empty, nullptr);
        seen_tag = empty->tag();
        seen_value = empty->value();
      },
      json_request_base::handler(), 60);
  request.set_tag(3);
  request.set_value(1234);
  EXPECT_TRUE(request.process_request());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(seen_error);
  EXPECT_EQ(seen_tag, 3);
  EXPECT_EQ(seen_value, 1234);
  EXPECT_EQ(request.priority(), 60);
  EXPECT_FALSE(request.retry());
}

TEST(JsonEmptyRequestTest, HandlerThatClearsKeepOwnsTheResponse) {
  std::unique_ptr<json_response> kept;
  json_empty_request request(
      [&](json_response* response, json_error*, bool& keep) {
        // Clearing `keep` hands the response to the handler, which must then delete it; here the
        // unique_ptr does so.
        keep = false;
        kept.reset(response);
      },
      json_request_base::handler(), 60);
  request.set_value(5);
  request.process_request();
  ASSERT_NE(kept, nullptr);
  // Read after process_request has returned, when the response would be gone had the request kept
  // it.
  EXPECT_EQ(static_cast<json_empty_response*>(kept.get())->value(), 5);
}

TEST(JsonEmptyRequestTest, WithoutHandlersItStillCompletes) {
  json_empty_request request{json_request_base::handler(), json_request_base::handler(), 0};
  // Handlers that hold no callable are skipped, and the request still counts as done.
  EXPECT_TRUE(request.process_request());
}

// The envelope's keys come out in ascending order, params with the
// product's keys.
TEST(JsonEmptyRequestTest, EnvelopeHasTheProtocolKeysInOrder) {
  json_empty_request request{json_request_base::handler(), json_request_base::handler(), 0};
  picojson::object o;
  request.to_json(o);
  EXPECT_EQ(picojson::value(o).serialize(),
            "{\"apiKey\":\"c41d07f95b6a2\",\"id\":0,\"jsonrpc\":\"2.0\",\"method\":\"\","
            "\"params\":{\"APIVersion\":1,\"product\":\"desktop.linux\",\"productVersion\":723}}");
}

TEST(JsonMessagesTest, ResponseReadsResultAndReassignList) {
  picojson::value reply;
  ASSERT_EQ(picojson::parse(reply,
                            "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"userId\":\"u1\","
                            "\"reassign\":[{\"oldId\":\"1\",\"uploadId\":\"2\",\"newId\":\"3\"},"
                            "{\"oldId\":null}]}}"),
            "");
  json_response response;
  response.from_json(reply.get<picojson::object>());
  EXPECT_EQ(response.id(), 3);
  EXPECT_EQ(response.user_id(), "u1");
  // The second entry, with a null oldId and no other keys, is kept in the list with an empty id
  // rather than dropped.
  ASSERT_EQ(response.reassign().size(), 2u);
  EXPECT_EQ(response.reassign()[0].old_id, "1");
  EXPECT_EQ(response.reassign()[0].upload_id, "2");
  EXPECT_EQ(response.reassign()[0].new_id, "3");
  EXPECT_EQ(response.reassign()[1].old_id, "");
}

TEST(JsonMessagesTest, ErrorReadsCodeMessageAndUrl) {
  // The rows also fix how odd input is read: 1001.9 is cut to 1001, a null code becomes 0, and a
  // message that is a number or a url that is absent becomes an empty string.
  struct {
    const char* text;
    int code;
    const char* message;
    const char* url;
  } const cases[] = {
      {"{\"id\":24,\"error\":{\"code\":300,\"message\":\"auth\",\"data\":{\"url\":\"http://x\"}}}",
       300, "auth", "http://x"},
      {"{\"id\":1,\"error\":{\"code\":1001.9,\"message\":\"void\"}}", 1001, "void", ""},
      {"{\"id\":1,\"error\":{\"code\":null,\"message\":7}}", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    picojson::value reply;
    // picojson::parse returns an empty string on success and the error text otherwise.
    ASSERT_EQ(picojson::parse(reply, c.text), "");
    json_error error;
    error.from_json(reply.get<picojson::object>());
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.url(), c.url);
  }
}

TEST(JsonMessagesTest, ErrorWritesUrlIntoData) {
  picojson::value reply;
  ASSERT_EQ(picojson::parse(reply,
                            "{\"id\":2,\"error\":{\"code\":300,\"message\":\"m\","
                            "\"data\":{\"url\":\"x\"}}}"),
            "");
  json_error error;
  error.from_json(reply.get<picojson::object>());
  picojson::object out;
  // The url goes back into the nested "data" object it was read from. The input has no "jsonrpc",
  // yet the output does: the record writes that key itself.
  error.to_json(out);
  EXPECT_EQ(picojson::value(out).serialize(),
            "{\"error\":{\"code\":300,\"data\":{\"url\":\"x\"},\"message\":\"m\"},"
            "\"id\":2,\"jsonrpc\":\"2.0\"}");
}

}  // namespace
}  // namespace core2
