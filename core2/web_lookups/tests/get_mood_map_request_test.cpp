#include "web_lookups/get_mood_map_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "web_client/json_error.h"
#include "web_client/json_response_registry.h"
#include "web_lookups/service_replies.h"
#include "web_service.h"

namespace core2 {
namespace {

std::string body_of(const json_base& message) {
  picojson::object o;
  message.to_json(o);
  return picojson::value(o).serialize();
}

std::unique_ptr<json_response> read_reply(const std::string& text) {
  picojson::value v;
  EXPECT_EQ(picojson::parse(v, text), "") << text;
  // Registering again changes nothing, so each call can do it and no test depends on another
  // having run first.
  register_service_replies();
  // 5 is the type id of get_mood_map, the same number the request body carries as its id.
  auto response = json_response_registry::create(5);
  EXPECT_NE(response, nullptr);
  response->from_json(v.get<picojson::object>());
  return response;
}

TEST(GetMoodMapRequestTest, BodyCarriesTheSongIds) {
  // The user id goes into the params of the body, so it is fixed here for the exact comparison
  // below.
  settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
  get_mood_map_request request{json_request_base::handler(), json_request_base::handler()};
  request.songs() = {"s1", "s2"};
  // picojson keeps an object's members in a sorted map, so the keys come out in alphabetical order
  // and the whole text can be compared.
  EXPECT_EQ(
      body_of(request),
      "{\"apiKey\":\"c41d07f95b6a2\",\"id\":5,\"jsonrpc\":\"2.0\",\"method\":\"get_mood_map\","
      "\"params\":{\"APIVersion\":1,\"product\":\"desktop.linux\","
      "\"productVersion\":723,\"songs\":[\"s1\",\"s2\"],\"userId\":\"user-1\"}}");
  EXPECT_EQ(request.priority(), 50);
  EXPECT_FALSE(request.retry());
}

TEST(GetMoodMapRequestTest, ReplyReadsIntoMoodsInOrder) {
  auto response = read_reply(
      "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{\"moods\":["
      "{\"relations\":[{\"mood\":3,\"relation\":0.75}],\"songs\":[\"a\",\"b\"]},"
      "{\"relations\":[],\"songs\":[\"c\"]}]}}");
  auto* moods = dynamic_cast<get_mood_map_response*>(response.get());
  ASSERT_NE(moods, nullptr);
  ASSERT_EQ(moods->moods().size(), 2u);
  ASSERT_EQ(moods->moods()[0].relations.size(), 1u);
  EXPECT_EQ(moods->moods()[0].relations[0].mood, 3);
  EXPECT_EQ(moods->moods()[0].relations[0].relation, 0.75);
  EXPECT_EQ(moods->moods()[0].songs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(moods->moods()[1].relations.empty());
  EXPECT_EQ(moods->moods()[1].songs, (std::vector<std::string>{"c"}));
}

// A reply is hostile: a "mood" that is no whole number int can hold never
// becomes an index.
TEST(GetMoodMapRequestTest, MoodThatIsNoIndexIsOutOfRange) {
  struct row {
    const char* mood;
    int expected;
  };
  // Whole numbers an int can hold pass, also when written as 7.0; the rest become -1. The rows
  // catch careless conversions: cutting -0.5 toward zero would give the valid index 0, and
  // 4294967296 is 2^32, whose low 32 bits are 0 as well.
  const row rows[] = {
      {"0", 0},    {"7", 7},      {"7.0", 7},         {"-1", -1},    {"-0.5", -1},
      {"2.5", -1}, {"1e300", -1}, {"4294967296", -1}, {"\"3\"", -1}, {"null", -1},
  };
  for (const row& r : rows) {
    auto response =
        read_reply(std::string("{\"id\":5,\"result\":{\"moods\":[{\"relations\":[{\"mood\":") +
                   r.mood + ",\"relation\":0.5}],\"songs\":[]}]}}");
    auto& moods = static_cast<get_mood_map_response*>(response.get())->moods();
    ASSERT_EQ(moods.size(), 1u) << r.mood;
    ASSERT_EQ(moods[0].relations.size(), 1u) << r.mood;
    EXPECT_EQ(moods[0].relations[0].mood, r.expected) << r.mood;
  }
}

TEST(GetMoodMapRequestTest, ElementsOfTheWrongKindAreSkipped) {
  auto response = read_reply(
      "{\"id\":5,\"result\":{\"moods\":[7,\"x\",{\"relations\":[1,{\"mood\":1,\"relation\":\"hi\"}]"
      ","
      "\"songs\":[\"a\",3,null]},{\"relations\":{},\"songs\":\"b\"}]}}");
  auto& moods = static_cast<get_mood_map_response*>(response.get())->moods();
  // Of the four elements of "moods", the 7 and the "x" are dropped and the two objects stay, even
  // the second one, whose members both have the wrong kind and so read as empty.
  ASSERT_EQ(moods.size(), 2u);
  ASSERT_EQ(moods[0].relations.size(), 1u);
  EXPECT_EQ(moods[0].relations[0].mood, 1);
  // A relation with an unreadable value is kept with 0.0, while the bare 1 beside it is dropped.
  EXPECT_EQ(moods[0].relations[0].relation, 0.0);
  EXPECT_EQ(moods[0].songs, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(moods[1].relations.empty());
  EXPECT_TRUE(moods[1].songs.empty());
}

// Sent to the stand-in web service, which answers from the mood map it was
// given: the reply reaches the completion as a get_mood_map_response, an
// error reply as a json_error, a dead endpoint as (null, null).
class GetMoodMapRoadTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    register_service_replies();
    service_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(service_);
  }

  // What the completion handler saw. The call count shows that it ran exactly once, which the
  // other fields alone could not.
  struct outcome {
    int calls = 0;
    std::unique_ptr<json_response> response;
    int error_code = 0;
    bool had_error = false;
  };

  // Sends one request and returns what process_request returned. The handler holds references to
  // out and the request is a local, so this relies on the completion having run by the time
  // process_request returns; the tests read out straight afterwards.
  bool run(const std::vector<std::string>& songs, outcome& out) {
    get_mood_map_request request(
        [&](json_response* response, json_error* error, bool& keep) {
          ++out.calls;
          if (response != nullptr) {
            // Clearing keep leaves the response to this handler, which puts it in a unique_ptr so
            // that the test can look at it after the request is gone. With keep left set, two
            // owners would delete it.
            keep = false;
            out.response.reset(response);
          }
          if (error != nullptr) {
            out.had_error = true;
            out.error_code = error->code();
          }
        },
        json_request_base::handler());
    request.songs() = songs;
    return request.process_request();
  }

  std::unique_ptr<stand_in::web_service> service_;
};

TEST_F(GetMoodMapRoadTest, ServiceAnswersWithTheMoodsOfTheAskedSongs) {
  picojson::value map;
  ASSERT_EQ(
      picojson::parse(map,
                      "[{\"relations\":[{\"mood\":1,\"relation\":0.5}],\"songs\":[\"a\",\"x\"]},"
                      "{\"relations\":[],\"songs\":[\"b\"]}]"),
      "");
  service_->set_mood_map(map.get<picojson::array>());
  outcome out;
  EXPECT_TRUE(run({"a", "b"}, out));
  EXPECT_EQ(out.calls, 1);
  auto* reply = dynamic_cast<get_mood_map_response*>(out.response.get());
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->moods().size(), 2u);
  // "x" shares a mood with "a" in the service's map but was not asked about, so the reply leaves
  // it out.
  EXPECT_EQ(reply->moods()[0].songs, (std::vector<std::string>{"a"}));
  EXPECT_EQ(reply->moods()[0].relations[0].mood, 1);
  EXPECT_EQ(reply->moods()[1].songs, (std::vector<std::string>{"b"}));
  // Checks the body as the service received it, and that a single request was enough.
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_NE(service_->requests()[0].body.find("\"songs\":[\"a\",\"b\"]"), std::string::npos);
}

TEST_F(GetMoodMapRoadTest, ErrorReplyReachesTheCompletionAsError) {
  stand_in::scripted_reply reply;
  reply.content_type = std::string("application/json");
  reply.body = "{\"id\":5,\"jsonrpc\":\"2.0\",\"error\":{\"code\":42,\"message\":\"no\"}}";
  ASSERT_TRUE(service_->script(reply));
  outcome out;
  // An error reply still counts as an answer: process_request returns true and the code arrives
  // through the json_error.
  EXPECT_TRUE(run({"a"}, out));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response, nullptr);
  EXPECT_TRUE(out.had_error);
  EXPECT_EQ(out.error_code, 42);
}

TEST_F(GetMoodMapRoadTest, UnusableRepliesAndDeadEndpointGiveNeither) {
  // Three replies that cannot be used: text that is not JSON, an id that is not this request's,
  // and an empty body. Each must still call the completion once, with neither a response nor an
  // error.
  for (const char* body : {"not json", "{\"id\":999,\"result\":{}}", ""}) {
    stand_in::scripted_reply reply;
    reply.body = body;
    ASSERT_TRUE(service_->script(reply));
    outcome out;
    EXPECT_FALSE(run({"a"}, out)) << body;
    EXPECT_EQ(out.calls, 1) << body;
    EXPECT_EQ(out.response, nullptr) << body;
    EXPECT_FALSE(out.had_error) << body;
    // Takes the script away so that the next round starts with its own reply alone.
    service_->clear_script();
  }
  // From here on nothing answers at the service's address, and the completion must still be
  // called.
  service_->stop();
  outcome out;
  EXPECT_FALSE(run({"a"}, out));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response, nullptr);
}

}  // namespace
}  // namespace core2
