#include "json_rpc/json_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/stand_in_service.h"
#include "orm/device_clock.h"
#include "uploads/remove_songs_request.h"
#include "uploads/upload_replies.h"
#include "utils/log.h"
#include "web_client/json_error.h"
#include "web_service.h"

namespace core2 {
namespace {

// What reached the two functions of a request, in order.
struct outcome {
  std::vector<std::string> calls;
  int removed_songs = -1;
  int tag = -1;
  int error_code = 0;
  std::string error_message;
  // Kept to compare addresses only. The handlers leave `keep` as it is, so the response is not
  // theirs to use once the request is done.
  const json_response* reassigned = nullptr;
  const json_response* completed = nullptr;
};

class JsonRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (register_replies_) register_upload_replies();
    server_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(server_);
  }

  // A remove_songs request whose functions fill `out`.
  std::unique_ptr<remove_songs_request> request(outcome& out) {
    // The lambdas hold `out` by reference, so the outcome has to live until the request has been
    // processed.
    auto completion = [&out](json_response* response, json_error* error, bool&) {
      out.calls.push_back(response ? "response" : error ? "error" : "none");
      out.completed = response;
      // The cast gives null for a response of another class, which leaves removed_songs and tag at
      // -1.
      if (auto* r = dynamic_cast<remove_songs_response*>(response)) {
        out.removed_songs = r->removed_songs();
        out.tag = r->tag();
      }
      if (error) {
        out.error_code = error->code();
        out.error_message = error->message();
      }
    };
    auto reassign = [&out](json_response* response, json_error*, bool&) {
      // at(0) throws on an empty list, so this handler relies on being called only for a reply
      // that has reassign entries.
      out.calls.push_back("reassign " + response->reassign().at(0).new_id);
      out.reassigned = response;
    };
    auto r = std::make_unique<remove_songs_request>(completion, reassign);
    r->songs() = {"a"};
    r->set_tag(4);
    return r;
  }

  void script(const std::string& body) {
    stand_in::scripted_reply reply;
    reply.body = body;
    reply.content_type = std::string("application/json");
    ASSERT_TRUE(server_->script(reply));
  }

  std::unique_ptr<stand_in::web_service> server_;
  bool register_replies_ = true;
};

// The reply classes are registered by each feature's library; a reply of a
// feature nobody registered (each case runs in a process of its own) is
// read as no reply, never as another class.
class JsonRequestUnregisteredTest : public JsonRequestTest {
 protected:
  void SetUp() override {
    // The flag has to be cleared before the base SetUp, which reads it to decide on the
    // registration.
    register_replies_ = false;
    JsonRequestTest::SetUp();
  }
};

TEST_F(JsonRequestUnregisteredTest, AReplyOfAnUnregisteredFeatureIsNoReply) {
  script(R"({"id":6,"jsonrpc":"2.0","result":{"removedSongs":3}})");
  outcome out;
  // The scripted reply is the well-formed one other tests accept; only the registration is absent.
  // False together with "none" makes it look the same as a failed transfer.
  EXPECT_FALSE(request(out)->process_request());
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
  EXPECT_EQ(out.removed_songs, -1);
}

TEST_F(JsonRequestTest, ReplyReachesReassignThenCompletionAsItsRegisteredClass) {
  script(R"({"id":6,"jsonrpc":"2.0","result":{"removedSongs":3,)"
         R"("reassign":[{"oldId":"o","uploadId":"u","newId":"n"}]}})");
  outcome out;
  auto r = request(out);
  // Serialized before the call, so that the body the service received can be compared with it as
  // exact text.
  const std::string sent = r->serialize();
  EXPECT_TRUE(r->process_request());
  EXPECT_EQ(out.calls, (std::vector<std::string>{"reassign n", "response"}));
  // Both handlers get the same response object, the reassign handler first.
  EXPECT_EQ(out.reassigned, out.completed);
  EXPECT_EQ(out.removed_songs, 3);
  // The reply carries no tag; the 4 set on the request is passed on to the response.
  EXPECT_EQ(out.tag, 4);
  const auto received = server_->requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].body, sent);
  EXPECT_EQ(received[0].header("Content-Type").value_or(""), "application/json");
}

// Every reply states the service's time, which the device's clock is
// measured against: a clock two hours off (as the device believed) is on
// the service's scale after one call.
TEST_F(JsonRequestTest, AReplySetsTheDeviceClockByTheServicesTime) {
  orm::device_clock& clock = orm::device_clock::process();
  clock.set_offset_ms(2 * 3600 * 1000);
  script(R"({"id":6,"jsonrpc":"2.0","result":{"removedSongs":3}})");
  outcome out;
  EXPECT_TRUE(request(out)->process_request());
  // The old offset was 7200000 ms, far outside the 1500 ms allowed, so the check passes only if
  // the reply replaced it.
  EXPECT_LE(std::llabs(clock.offset_ms()), 1500) << clock.offset_ms();
}

TEST_F(JsonRequestTest, ErrorReplyReachesTheCompletionAsAnError) {
  script(R"({"id":6,"jsonrpc":"2.0","error":{"code":17,"message":"no such song"}})");
  outcome out;
  // True although the service reported an error: the exchange itself worked. In a manager, false
  // is what marks an attempt as failed and open to a retry.
  EXPECT_TRUE(request(out)->process_request());
  EXPECT_EQ(out.calls, std::vector<std::string>{"error"});
  EXPECT_EQ(out.error_code, 17);
  EXPECT_EQ(out.error_message, "no such song");
}

TEST_F(JsonRequestTest, UnusableRepliesAndFailedTransfersReportNothing) {
  // An empty body, text that is not JSON, and a valid message whose id is 999 instead of the 6
  // used elsewhere all end the same way.
  for (const char* body : {"", "not json", R"({"id":999,"jsonrpc":"2.0","result":{}})"}) {
    script(body);
    outcome out;
    EXPECT_FALSE(request(out)->process_request()) << body;
    EXPECT_EQ(out.calls, std::vector<std::string>{"none"}) << body;
  }
  // With the service gone the transfer itself fails, and the completion is still called once.
  server_->stop();
  outcome out;
  EXPECT_FALSE(request(out)->process_request());
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
}

TEST_F(JsonRequestTest, WithoutUserIdNothingIsSent) {
  // Cleared before the request is made, because a request takes its user id from the settings at
  // construction.
  settings_store::instance().set_string(settings_keys::user_id, "", false);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  outcome out;
  EXPECT_FALSE(request(out)->process_request());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
  // The logged line goes on with the request's own JSON; only its beginning is compared, so
  // changes to the params do not break the test.
  EXPECT_NE(err.find(": ERROR: json_request::process_request: user_id is empty: {\"apiKey\""),
            std::string::npos)
      << err;
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace core2
