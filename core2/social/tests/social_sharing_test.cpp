// Shares to last.fm, twitter and facebook against the stand-in service: a
// disabled network is silent, the fields of a last.fm share, and the
// outcome each reply is told as.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "social/social_sharing.h"
#include "social/tests/social_fixture.h"

namespace core2 {
namespace {

// The tests share one process-wide sharing object and settings store, so a switch turned off in
// one test would reach the next; the fixture's SetUp turns the sharing switches on again each
// time.
class SocialSharingTest : public testing::social_fixture {
 protected:
  social_sharing& sharing() { return social_sharing::instance(); }
};

// Silence cannot be waited for, so the test ends with one share that is sent and checks that it is
// the only one seen, both as a signal and as a request.
TEST_F(SocialSharingTest, ADisabledNetworkPostsNothingAndSignalsNothing) {
  settings_store& s = settings_store::instance();
  s.set_bool(settings_keys::is_lastfm_sharing_enabled, false, false);
  s.set_bool(settings_keys::is_twitter_sharing_enabled, false, false);
  s.set_bool(settings_keys::is_facebook_sharing_enabled, false, false);
  EXPECT_FALSE(
      sharing().share_lastfm("", "Album", "Artist", "Off", 1, 1000, 200000, false, false, 3));
  sharing().share_twitter("hi", "Album", "Artist", "Off", "s1", false);
  sharing().share_facebook("hi", "Album", "Artist", "Off", "s1", false);
  sharing().share_foursquare();
  // A share that does go out comes after anything the others had posted.
  s.set_bool(settings_keys::is_twitter_sharing_enabled, true, false);
  // The title tells this share from the ones above titled Off: a stray twitter share would pass
  // the network check below but not the title check.
  sharing().share_twitter("hi", "", "Artist", "Marker", "", false);
  const std::vector<testing::shared> got = wait_for_signals(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<1>(got[0]), twitter);
  const auto params = social_params();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(song_of(params[0]).at("title").get<std::string>(), "Marker");
}

TEST_F(SocialSharingTest, ANowPlayingShareSendsItsActionStartAndLengthInSeconds) {
  // 5000000000 exceeds 4294967295; cut to 32 bits it would arrive as 705032704 and fail the
  // startTimestamp check.
  const std::int64_t start = 5000000000LL;  // beyond 32 bits
  EXPECT_TRUE(
      sharing().share_lastfm("msg", "Album", "Artist", "Song", 2, start, 245678, true, false, 0));
  const std::vector<testing::shared> got = wait_for_signals(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], testing::shared(0, lastfm, 200, "ok", "", 0));
  const auto params = social_params();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].at("socialNetwork").get<std::string>(), "lastfm");
  EXPECT_EQ(params[0].at("socialMsg").get<std::string>(), "msg");
  const picojson::object song = song_of(params[0]);
  EXPECT_EQ(song.at("action").get<std::string>(), "now_playing");
  // The length is passed in milliseconds and sent in whole seconds, cut and not rounded: 245678
  // becomes 245, not 246.
  EXPECT_EQ(song.at("length").get<double>(), 245);
  EXPECT_EQ(song.at("startTimestamp").get<double>(), 5000000000.0);
  EXPECT_EQ(song.at("love").get<bool>(), true);
  EXPECT_EQ(song.at("title").get<std::string>(), "Song");
}

// Runs the rows one after another. A result reply is told with result 0 and the reply's code, an
// error reply with its code as both result and code, and a reply that cannot be used as -6, code 0
// and Internal Error.
TEST_F(SocialSharingTest, EachReplyIsToldAsItsOutcome) {
  struct row {
    const char* name;
    std::string reply;  // scripted, or empty for the service's own
    std::function<void(social_sharing&)> share;
    testing::shared expected;
    // The last.fm switch as it must stand after the row: only the last.fm error reply turns it
    // off, while a failed transfer or a reply of the wrong kind leaves it on.
    bool lastfm_stays_on;
  };
  // The id has to fit the network that shared: the rows use 21 for twitter, 22 for facebook and 24
  // for last.fm, and a last.fm share answered with id 21 counts as unusable.
  auto body = [](int id, const std::string& result) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + result + "}";
  };
  auto error = [](int id, int code) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","error":{"code":)" +
           std::to_string(code) + R"(,"message":"refused","data":{"url":"http://e/x"}}})";
  };
  const row rows[] = {
      {"twitter 300 with a url",
       body(21, R"({"code":300,"message":"link","data":{"url":"http://l/t"}})"),
       [](social_sharing& s) { s.share_twitter("m", "A", "B", "C", "s1", false); },
       testing::shared(0, twitter, 300, "link", "http://l/t", 0), true},
      {"facebook error", error(22, 77),
       [](social_sharing& s) { s.share_facebook("m", "A", "B", "C", "s1", true); },
       testing::shared(77, facebook, 77, "refused", "http://e/x", 0), true},
      {"twitter without a reply", "garbage",
       [](social_sharing& s) { s.share_twitter("m", "A", "B", "C", "s1", false); },
       testing::shared(-6, twitter, 0, "Internal Error", "", 0), true},
      {"credentials of facebook", "", [](social_sharing& s) { s.get_credentials(facebook, false); },
       testing::shared(0, facebook, 300, "link the facebook account", "", 0), true},
      {"last.fm failed transfer", "garbage",
       [](social_sharing& s) { s.share_lastfm("", "", "B", "C", 1, 10, 1000, false, false, 9); },
       testing::shared(-6, lastfm, 0, "Internal Error", "", 9), true},
      {"last.fm answered as if it were twitter", body(21, R"({"code":200,"message":"ok"})"),
       [](social_sharing& s) { s.share_lastfm("", "", "B", "C", 1, 10, 1000, false, false, 6); },
       testing::shared(-6, lastfm, 0, "Internal Error", "", 6), true},
      {"last.fm server error", error(24, 31),
       [](social_sharing& s) { s.share_lastfm("", "", "B", "C", 1, 10, 1000, false, false, 4); },
       testing::shared(31, lastfm, 31, "refused", "http://e/x", 4), false},
  };
  // The recorder keeps the signals of all rows, so row k waits for k signals and looks at the last
  // one.
  std::size_t count = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, true, true);
    if (!r.reply.empty()) script_social(r.reply);
    r.share(social_sharing::instance());
    const std::vector<testing::shared> got = wait_for_signals(++count);
    ASSERT_EQ(got.size(), count);
    // A copy, since the row is const and an empty url with code 300 is filled in from the signal.
    // Only the credentials row matches; the first twitter row has code 300 too, but states its
    // url.
    testing::shared expected = r.expected;
    // The credentials url names the stand-in's own address.
    if (std::get<4>(expected).empty() && std::get<2>(expected) == 300)
      std::get<4>(expected) = std::get<4>(got.back());
    EXPECT_EQ(got.back(), expected);
    // Read right after the signal arrived, so the sharing code has to store the switch before it
    // signals.
    EXPECT_EQ(settings_store::instance().get_bool(settings_keys::is_lastfm_sharing_enabled),
              r.lastfm_stays_on);
  }
}

// 0 and 5 must send nothing. The valid request goes last, so that a request sent for either of
// them would show up in the counts.
TEST_F(SocialSharingTest, CredentialsAreAskedOnlyForTheFourNetworks) {
  sharing().get_credentials(0, false);
  sharing().get_credentials(5, false);
  sharing().get_credentials(lastfm, true);
  const std::vector<testing::shared> got = wait_for_signals(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<1>(got[0]), lastfm);
  const auto params = social_params();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].at("method").get<std::string>(), "getCredentials");
  EXPECT_EQ(params[0].at("socialNetwork").get<std::string>(), "lastfm");
  EXPECT_EQ(params[0].at("mobile").get<bool>(), true);
  EXPECT_NE(std::get<4>(got[0]).find("/link/lastfm"), std::string::npos);
}

}  // namespace
}  // namespace core2
