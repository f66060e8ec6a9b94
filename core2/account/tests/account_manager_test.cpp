// The account manager against the stand-in web service: create, log in,
// log out and their local effects, and the completion protocol.
#include "account/account_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "account/account_requests.h"
#include "core/testing/rpc_log.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "core_facade/core_facade.h"
#include "json_rpc/json_empty_request.h"
#include "json_rpc/json_request_base.h"
#include "json_rpc/reassign_command.h"
#include "p2p/p2p_manager.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"
#include "web_lookups/peer_requests.h"

namespace core2 {
namespace {

namespace keys = settings_keys;

// The outcomes one completion received.
struct outcomes {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> seen;

  // The callable keeps a bare pointer to this object, so the outcomes must outlive the last call
  // to it; a test waits for its reply before the local goes out of scope.
  account_manager::completion slot() {
    return [this](int code, const std::string& text) {
      std::lock_guard<std::mutex> guard(lock);
      seen.emplace_back(code, text);
    };
  }
  std::vector<std::pair<int, std::string>> all() {
    std::lock_guard<std::mutex> guard(lock);
    return seen;
  }
  // Satisfied by count or more outcomes. To show that no extra one came, a test must compare all()
  // or its size as well.
  bool wait(std::size_t count) {
    return testing::wait_until([&] { return all().size() >= count; });
  }
};

class AccountManagerTest : public testing::started_library {
 protected:
  // The service is up before the facade is asked for. A failed ASSERT returns from SetUp, so the
  // facade is not reached without a service.
  void SetUp() override {
    started_library::SetUp();
    server_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(server_);
    core_facade::instance();
  }
  // Runs while server_ is still alive, since the fixture's members are destroyed only after
  // TearDown; requests still under way during the shutdown have a service to reach.
  void TearDown() override { core_facade::instance().shutdown(); }
  // Creates the account "ann" with the password "pw" from this device.
  void create_ann() {
    outcomes created;
    account_manager::instance().create_account("ann", "pw", "ann@example.org", "Desk",
                                               created.slot());
    // Returning only after the completion means that callers start with the login answered. A
    // failed ASSERT ends this helper alone, not the test that called it.
    ASSERT_TRUE(created.wait(1));
    ASSERT_EQ(created.all()[0], std::make_pair(0, std::string("ann")));
  }

  std::unique_ptr<stand_in::web_service> server_;
};

TEST_F(AccountManagerTest, CreateLogsInStartsPeerToPeerAndSync) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  account_manager& accounts = account_manager::instance();
  // While logged out the name is stored at once; the create call then replaces Before with Desk.
  accounts.set_device_name("Before");
  EXPECT_EQ(stored(keys::device_id), "Before");
  create_ann();
  synchronization_manager& sync = synchronization_manager::instance();
  // The completion is told before sync is switched on: the timer comes last
  // but one.
  ASSERT_TRUE(testing::wait_until([&] { return sync.timer_flags() == 3; }));
  EXPECT_EQ(stored(keys::is_logged_account), "true");
  EXPECT_EQ(stored(keys::account), "ann");
  EXPECT_EQ(stored(keys::device_id), "Desk");
  EXPECT_EQ(stored(keys::email), "ann@example.org");
  for (const char* key : {keys::is_lastfm_scrobbling_enabled, keys::is_lastfm_sharing_enabled,
                          keys::is_twitter_sharing_enabled, keys::is_facebook_sharing_enabled})
    EXPECT_EQ(stored(key), "true") << key;
  EXPECT_EQ(p2p_manager::instance().start_count(), 1);
  EXPECT_TRUE(sync.is_sync_enabled());
  EXPECT_EQ(sync.timer_flags(), 3);
  EXPECT_EQ(sync.timer_delay(), 2);

  const std::vector<testing::rpc_call> calls = testing::rpc_calls(*server_, "account_register");
  ASSERT_EQ(calls.size(), 1u);
  auto password = calls[0].params.find("password");
  ASSERT_NE(password, calls[0].params.end());
  // The hash travels as a JSON number, so it is read as a double and compared with
  // web_service_hash of the same text.
  EXPECT_EQ(password->second.get<double>(), web_service_hash("pw")) << "never in clear";

  accounts.set_device_name("After");
  EXPECT_EQ(stored(keys::device_id), "Desk") << "ignored while logged in";
  // The devices reply after the login: this is the account's only device.
  ASSERT_TRUE(testing::wait_until([&] { return accounts.is_only_device(); }));
}

// Takes one logout through three answers: refused locally, refused by the service, accepted. The
// first two must change nothing, so the accepted one still finds the full library of three songs.
TEST_F(AccountManagerTest, LogoutChecksThePasswordAndForgetsTheRemoteLibrary) {
  create_ann();
  add_song("local.mp3");
  add_song("remote-1.mp3", "peer");
  add_song("remote-2.mp3", "peer");
  account_manager& accounts = account_manager::instance();
  synchronization_manager& sync = synchronization_manager::instance();

  // While sync is held back nothing is sent.
  const std::size_t before = server_->requests().size();
  sync.allow_sync(false);
  outcomes refused;
  accounts.logout("pw", "user-1", refused.slot());
  // Read without a wait: this refusal is delivered before logout returns.
  EXPECT_EQ(refused.all(), (std::vector<std::pair<int, std::string>>{
                               {-7, "Cannot unregister while sync is in progress."}}));
  EXPECT_EQ(server_->requests().size(), before);
  sync.allow_sync(true);

  outcomes wrong;
  accounts.logout("not-pw", "user-1", wrong.slot());
  ASSERT_TRUE(wrong.wait(1));
  EXPECT_EQ(wrong.all()[0].first, 3102);
  EXPECT_EQ(stored(keys::is_logged_account), "true");
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 3);

  outcomes right;
  accounts.logout("pw", "user-1", right.slot());
  ASSERT_TRUE(right.wait(1));
  EXPECT_EQ(right.all()[0], std::make_pair(0, std::string("ann")));
  EXPECT_EQ(refused.all().size(), 1u) << "a later reply completes only the later caller";
  EXPECT_EQ(texts("SELECT song_filename FROM songs"), std::vector<std::string>{"local.mp3"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM sync_points"), 0);
  // Each of the four columns holds -1, so joining them gives -1-1-1-1; the single element also
  // shows that no other row is left in the log.
  EXPECT_EQ(texts("SELECT cl_object_type || cl_operation || cl_rowid || cl_rowid_related "
                  "FROM change_log"),
            std::vector<std::string>{"-1-1-1-1"});
  EXPECT_EQ(stored(keys::is_logged_account), "false");
  // The account's row is deleted, whereas the login flag's row stays and turns false; the device
  // name outlives the logout.
  EXPECT_EQ(stored(keys::account), "<no row>");
  EXPECT_EQ(stored(keys::device_id), "Desk");
  EXPECT_EQ(stored(keys::is_twitter_sharing_enabled), "false");
  EXPECT_FALSE(sync.is_sync_enabled());
}

// Shows that a login reply completes both logins waiting at that moment, and that the later reply
// then finds none left to complete.
TEST_F(AccountManagerTest, TwoLoginsBeforeAReplyAreBothCompletedByTheFirst) {
  create_ann();
  account_manager& accounts = account_manager::instance();
  // The first login's reply waits at the service until both are posted.
  stand_in::scripted_reply hold;
  hold.path = "/service.php";
  // The service still works out the real answer; the 300 ms of delay leave time for the second
  // login to be posted.
  hold.pass_through = true;
  hold.delay_ms = 300;
  ASSERT_TRUE(server_->script(hold));
  outcomes first, second, barrier;
  accounts.login("ann", "pw", "Desk", first.slot());
  accounts.login("ann", "pw", "Desk", second.slot());
  // Served by the same worker after both logins.
  accounts.change_password("ann", "pw", "pw", barrier.slot());
  ASSERT_TRUE(barrier.wait(1));
  // Once the barrier has completed, both login replies are in, so no further wait is needed. One
  // outcome each is expected: a second entry would mean that the later reply had completed a
  // caller again.
  EXPECT_EQ(first.all(), (std::vector<std::pair<int, std::string>>{{0, "ann"}}));
  EXPECT_EQ(second.all(), (std::vector<std::pair<int, std::string>>{{0, "ann"}}));
  // 3 is the creation plus two logins, as all of them go out as account_register: sharing a reply
  // does not save a request.
  EXPECT_EQ(testing::rpc_calls(*server_, "account_register").size(), 3u);
}

// What one features or device-list completion received.
template <class Value>
struct replies {
  std::mutex lock;
  std::vector<Value> seen;
  void add(Value v) {
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(std::move(v));
  }
  // Gives back whatever has arrived, even when the wait ran out first, so the size of the result
  // tells whether count was reached. Replies pile up: after two calls, wait(2).back() is the
  // second reply.
  std::vector<Value> wait(std::size_t count) {
    testing::wait_until([&] {
      std::lock_guard<std::mutex> guard(lock);
      return seen.size() >= count;
    });
    std::lock_guard<std::mutex> guard(lock);
    return seen;
  }
};

// First adds, reads and removes a feature, then has a second device join and takes the device list
// through its possible answers, watching is_only_device after each.
TEST_F(AccountManagerTest, FeaturesAndTheDeviceListOfTheAccount) {
  using feature_map = std::map<std::string, std::string>;
  using set_reply = std::tuple<int, int, int, std::string>;
  using map_reply = std::tuple<int, feature_map, std::string>;
  create_ann();
  account_manager& accounts = account_manager::instance();
  ASSERT_TRUE(testing::wait_until([&] { return accounts.is_only_device(); }));
  // The login asks for the device list too, and every device-list reply
  // reaches whoever waits for one: let it arrive before the steps below
  // wait for theirs. An empty request completes behind it in its queue.
  {
    std::promise<void> behind;
    communication_manager::instance().post(new json_empty_request(
        [&behind](json_response*, json_error*, bool&) { behind.set_value(); },
        json_empty_request::handler(), INT_MIN));
    // The callback refers to behind, a local, so this wait must finish before the block ends.
    behind.get_future().wait();
  }

  replies<set_reply> set;
  auto on_set = [&set](int code, int added, int removed, const std::string& text) {
    set.add(set_reply(code, added, removed, text));
  };
  replies<map_reply> got;
  auto on_map = [&got](int code, const feature_map& values, const std::string& text) {
    got.add(map_reply(code, values, text));
  };
  accounts.add_feature("ann", "theme", "dark", on_set);
  ASSERT_EQ(set.wait(1).back(), set_reply(0, 1, 0, "ann"));
  accounts.get_features(on_map);
  ASSERT_EQ(got.wait(1).back(), map_reply(0, feature_map{{"theme", "dark"}}, "ann"));
  accounts.remove_feature("ann", "theme", on_set);
  // The set replies still hold the one to the add, so the removal is the second: wait(2), with the
  // counts turned round to 0 added and 1 removed.
  ASSERT_EQ(set.wait(2).back(), set_reply(0, 0, 1, "ann"));

  // A second device joins the account.
  server_->state().add_device("user-2");
  replies<int> joined;
  auto* join = new account_register_request(
      [&joined](json_response* response, json_error*, bool&) { joined.add(response ? 0 : 1); },
      &on_reassign);
  join->set_user_id("user-2");
  join->account = "ann";
  join->password = web_service_hash("pw");
  join->login = true;
  join->device_id = "Laptop";
  communication_manager::instance().post(join);
  ASSERT_EQ(joined.wait(1), std::vector<int>{0});

  struct step {
    const char* name;
    std::function<void()> arrange;
    map_reply expected;
    bool only_device;
  };
  stand_in::scripted_reply drop;
  drop.path = "/service.php";
  drop.drop = true;
  // The order matters. The error with no devices turns the flag true, the third step turns it back
  // to false, and the dropped reply must then leave it false. Without the third step the flag to
  // be kept would be true.
  const step steps[] = {
      {"two devices", [] {},
       map_reply(0, feature_map{{"user-1", "Desk"}, {"user-2", "Laptop"}}, "ann"), false},
      {"no such devices",
       [&] {
         ASSERT_TRUE(server_->fail({"account_get_features", 3002, "none"}));
       },
       map_reply(3002, feature_map(), "none"), true},
      {"back to two", [] {},
       map_reply(0, feature_map{{"user-1", "Desk"}, {"user-2", "Laptop"}}, "ann"), false},
      {"no reply keeps the flag", [&] { ASSERT_TRUE(server_->script(drop)); },
       map_reply(-6, feature_map(), ""), false},
  };
  std::size_t count = 0;
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    replies<map_reply> devices;
    s.arrange();
    accounts.request_devices(
        [&devices](int code, const feature_map& values, const std::string& text) {
          devices.add(map_reply(code, values, text));
        });
    const std::vector<map_reply> seen = devices.wait(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], s.expected);
    EXPECT_EQ(accounts.is_only_device(), s.only_device);
    ++count;
  }
  EXPECT_EQ(count, 4u);
}

// The service lists more devices in the account than one holds: each such
// list is refused with one warning and reaches whoever asked as no reply,
// but the service did answer, so the connection is neither lost nor back:
// the calls in between go on, and no "the connection is back" comes (it
// came after every refused list, seven times in 20 s, and each return
// started peer-to-peer again).
TEST_F(AccountManagerTest, AnAccountOfMoreDevicesThanOneHoldsIsOneWarningEachAndNoLostConnection) {
  using feature_map = std::map<std::string, std::string>;
  using map_reply = std::tuple<int, feature_map, std::string>;
  create_ann();
  account_manager& accounts = account_manager::instance();
  std::string users;
  // Runs to max_account_devices inclusive, one more than allowed: with 256 the ids go from
  // device-0 to device-256, which makes 257. Only the first entry has no comma before it.
  for (std::size_t i = 0; i <= account_get_features_request::max_account_devices; ++i)
    users += std::string(i ? "," : "") + "\"device-" + std::to_string(i) + "\":\"Laptop\"";
  stand_in::scripted_reply crowded;
  crowded.path = "/service.php";
  // Only this method gets the crowded body; the online-peers calls in the loop still get the
  // service's normal answers.
  crowded.rpc_method = "account_get_features";
  crowded.content_type = std::string("application/json");
  crowded.body = R"({"id":16,"jsonrpc":"2.0","result":{"account":"ann","users":{)" + users + "}}}";
  // With 0 the script does not run out after one use: it goes on answering the lists until
  // clear_script.
  crowded.times = 0;
  enable_info_log();
  enable_error_log();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(server_->script(crowded));
  // Lists asked for up to here are subtracted later, so the one that followed the login is not
  // expected to have a warning.
  const std::size_t lists_before = testing::rpc_calls(*server_, "account_get_features").size();
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    replies<map_reply> devices;
    accounts.request_devices(
        [&devices](int code, const feature_map& values, const std::string& text) {
          devices.add(map_reply(code, values, text));
        });
    ASSERT_EQ(devices.wait(1).size(), 1u);
    EXPECT_EQ(std::get<0>(devices.wait(1)[0]), account_manager::no_reply);
    replies<int> peers;
    accounts.request_online_peers([&peers](int code, const std::string&, const std::string&, int,
                                           int,
                                           const std::vector<peer_info>&) { peers.add(code); });
    // A call of another kind that succeeds between two refused lists is what would report a return
    // if the refusal had marked the connection as lost.
    ASSERT_EQ(peers.wait(1), std::vector<int>{0});
  }
  // Whatever else asked for the list meanwhile (the sync timer's lookups)
  // has been answered too.
  {
    std::promise<void> behind;
    communication_manager::instance().post(new json_empty_request(
        [&behind](json_response*, json_error*, bool&) { behind.set_value(); },
        json_empty_request::handler(), INT_MIN));
    behind.get_future().wait();
  }
  server_->clear_script();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  auto count = [](const std::string& log, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  // Counted at the service rather than taken as 7, because lookups outside the loop may add lists;
  // each of them must have its own warning.
  const std::size_t lists =
      testing::rpc_calls(*server_, "account_get_features").size() - lists_before;
  EXPECT_GE(lists, 7u);
  EXPECT_EQ(count(err,
                  "no usable reply to account_get_features (id 16): it lists 257 devices, "
                  "more than 256"),
            lists)
      << err.substr(0, 4000);
  EXPECT_EQ(count(out, "the connection is back"), 0u) << out.substr(0, 4000);
  EXPECT_EQ(count(err, "json_request_base::transmit"), 0u);
  EXPECT_FALSE(json_request_base::connection_lost());
}

// The steps run in order on one account, and each relies on the password the one before left: the
// wrong attempt keeps pw, the second step sets new, the two logins prove it, and the reset comes
// last.
TEST_F(AccountManagerTest, PasswordChangeChecksTheOldPasswordAndTheNewOneLogsIn) {
  create_ann();
  account_manager& accounts = account_manager::instance();
  struct step {
    const char* name;
    std::function<void(const account_manager::completion&)> act;
    // An empty text means that only the code is compared.
    std::pair<int, std::string> expected;
  };
  const step steps[] = {
      {"wrong old password",
       [&](const account_manager::completion& done) {
         accounts.change_password("ann", "nope", "new", done);
       },
       {3102, "password mismatch"}},
      {"right old password",
       [&](const account_manager::completion& done) {
         accounts.change_password("ann", "pw", "new", done);
       },
       {0, "ann"}},
      {"old password refused",
       [&](const account_manager::completion& done) { accounts.login("ann", "pw", "Desk", done); },
       {3002, ""}},
      {"new password",
       [&](const account_manager::completion& done) { accounts.login("ann", "new", "Desk", done); },
       {0, "ann"}},
      {"reset asks no password",
       [&](const account_manager::completion& done) {
         accounts.change_password("ann", "", "", done);
       },
       {0, "ann"}},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    outcomes result;
    s.act(result.slot());
    ASSERT_TRUE(result.wait(1));
    EXPECT_EQ(result.all()[0].first, s.expected.first);
    if (!s.expected.second.empty()) {
      EXPECT_EQ(result.all()[0].second, s.expected.second);
    }
  }
  const std::vector<testing::rpc_call> changes =
      testing::rpc_calls(*server_, "account_change_password");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1].params.at("oldPassword").get<double>(), web_service_hash("pw"));
  EXPECT_EQ(changes[1].params.at("newPassword").get<double>(), web_service_hash("new"));
  EXPECT_EQ(changes[1].params.at("resetPassword").get<double>(), 0);
  // With both passwords empty neither parameter is sent, not even as the hash of an empty string,
  // and resetPassword is 1 instead of 0.
  EXPECT_EQ(changes[2].params.count("oldPassword"), 0u);
  EXPECT_EQ(changes[2].params.count("newPassword"), 0u);
  EXPECT_EQ(changes[2].params.at("resetPassword").get<double>(), 1);
}

TEST_F(AccountManagerTest, ErrorsAndMissingRepliesReachTheCompletion) {
  account_manager& accounts = account_manager::instance();
  outcomes wrong;
  accounts.login("nobody", "pw", "Desk", wrong.slot());
  ASSERT_TRUE(wrong.wait(1));
  EXPECT_EQ(wrong.all()[0].first, 3002);
  EXPECT_EQ(stored(keys::is_logged_account), "false");

  // An error whose code is 0 would look like success to a completion, so it must arrive as 0x8000
  // with its text unchanged.
  ASSERT_TRUE(server_->fail({"account_register", 0, "zero", 1}));
  outcomes zero;
  accounts.create_account("bob", "pw", "bob@example.org", "Desk", zero.slot());
  ASSERT_TRUE(zero.wait(1));
  EXPECT_EQ(zero.all()[0], std::make_pair(0x8000, std::string("zero")));
  EXPECT_EQ(stored(keys::email), "bob@example.org") << "kept whatever the answer";

  outcomes relogin;
  // No login has succeeded in this test, so there is no stored account to log in to again. The
  // refusal is the return value, and the slot is not waited for.
  EXPECT_FALSE(accounts.relogin("pw", "Desk", relogin.slot())) << "no account";

  stand_in::scripted_reply drop;
  drop.path = "/service.php";
  drop.drop = true;
  ASSERT_TRUE(server_->script(drop));
  outcomes lost;
  accounts.change_password("", "", "", lost.slot());
  ASSERT_TRUE(lost.wait(1));
  EXPECT_EQ(lost.all()[0], std::make_pair(-6, std::string()));
}

}  // namespace
}  // namespace core2
