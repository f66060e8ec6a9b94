// The scrobble queue against the stand-in service: confirmation by id, the
// archive across restarts, damaged archives, a data folder that cannot be
// written, and one post per record however records and replies interleave.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/lastfm_scrobble.h"
#include "communication/tests/social_fixture.h"
#include "utils/log.h"

namespace core2 {
namespace {

class LastfmScrobbleTest : public testing::social_fixture {
 protected:
  void SetUp() override {
    social_fixture::SetUp();
    restart();
  }
  void TearDown() override {
    queue_.reset();
    social_fixture::TearDown();
  }

  // A new queue over the same data folder, as at the program's next start.
  void restart() {
    queue_.reset();
    queue_ = std::make_unique<lastfm_scrobble>();
    listen();
  }

  static lastfm_scrobble_type song(const std::string& title) {
    lastfm_scrobble_type r;
    r.album = "Album";
    r.artist = "Artist";
    r.title = title;
    r.start_time = 1700000000;
    r.length = 200000;
    return r;
  }

  std::string archive() const { return read_file(data_ + "/scrobbles"); }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // How often each title reached the service.
  std::map<std::string, int> posted_titles() {
    std::map<std::string, int> out;
    for (const auto& params : social_params())
      ++out[song_of(params).at("title").get<std::string>()];
    return out;
  }

  std::vector<std::uint32_t> queued_ids() {
    std::vector<std::uint32_t> ids;
    for (const auto& r : queue_->queued()) ids.push_back(r.scrobble_id);
    return ids;
  }

  std::unique_ptr<lastfm_scrobble> queue_;
};

TEST_F(LastfmScrobbleTest, TwoConfirmedScrobblesLeaveAnEmptyArchive) {
  queue_->add_scrobble(song("one"));
  queue_->add_scrobble(song("two"));
  const auto got = wait_for_signals(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], testing::shared(0, lastfm, 200, "ok", "", 1));
  EXPECT_EQ(got[1], testing::shared(0, lastfm, 200, "ok", "", 2));
  EXPECT_TRUE(queue_->queued().empty());
  EXPECT_EQ(posted_titles(), (std::map<std::string, int>{{"one", 1}, {"two", 1}}));
  const auto params = social_params();
  EXPECT_EQ(song_of(params[0]).at("action").get<std::string>(), "scrobble");
  EXPECT_EQ(song_of(params[0]).at("length").get<double>(), 200);
  EXPECT_FALSE(archive().empty());
  restart();
  EXPECT_TRUE(queue_->queued().empty());
}

TEST_F(LastfmScrobbleTest, Code201SwitchesScrobblingOffAndTheRecordSurvivesARestart) {
  script_social(R"({"id":24,"jsonrpc":"2.0","result":{"code":201,"message":"later"}})");
  queue_->add_scrobble(song("kept"));
  ASSERT_EQ(wait_for_signals(1).size(), 1u);
  EXPECT_FALSE(settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled));
  EXPECT_EQ(queued_ids(), std::vector<std::uint32_t>{1});

  restart();
  EXPECT_EQ(queued_ids(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(queue_->queued()[0].title, "kept");
  EXPECT_EQ(queue_->queued()[0].start_time, 1700000000);
  // The next record continues the ids; the kept one goes first.
  queue_->add_scrobble(song("next"));
  const auto got = wait_for_signals(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<5>(got[1]), 1u);
  EXPECT_EQ(std::get<5>(got[2]), 2u);
  EXPECT_TRUE(queue_->queued().empty());
}

TEST_F(LastfmScrobbleTest, AReplyOfAnotherKindKeepsTheRecordAndDoesNotStallTheQueue) {
  // A reply numbered as a twitter share is no last.fm outcome: a failure of
  // the front record, which stays; the queue still sends what comes next.
  script_social(R"({"id":21,"jsonrpc":"2.0","result":{"code":200,"message":"ok"}})");
  queue_->add_scrobble(song("odd reply"));
  const auto first = wait_for_signals(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], testing::shared(-6, lastfm, 0, "Internal Error", "", 1));
  EXPECT_FALSE(settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled));
  EXPECT_EQ(queued_ids(), std::vector<std::uint32_t>{1});

  settings_store::instance().set_bool(settings_keys::is_lastfm_scrobbling_enabled, true, true);
  queue_->add_scrobble(song("after"));
  ASSERT_EQ(wait_for_signals(3).size(), 3u);
  EXPECT_TRUE(queue_->queued().empty());
  EXPECT_EQ(posted_titles(), (std::map<std::string, int>{{"odd reply", 2}, {"after", 1}}));
}

TEST_F(LastfmScrobbleTest, ADamagedArchiveIsDeletedAtStart) {
  settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, false, false);
  queue_->add_scrobble(song("one"));
  queue_->add_scrobble(song("two"));
  const std::string whole = archive();
  ASSERT_GT(whole.size(), 40u);
  std::string huge_count = whole;
  // The list's element count follows the archive's header and class data.
  const std::size_t count_at = huge_count.find(std::string("\x02\0\0\0\0\0\0\0", 8));
  ASSERT_NE(count_at, std::string::npos);
  huge_count.replace(count_at, 8, std::string("\xff\xff\xff\xff\xff\xff\x00\x00", 8));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", "this is no archive"},
      {"cut off", whole.substr(0, whole.size() / 2)},
      {"empty", ""},
      {"huge count", huge_count},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue_.reset();
    write_file(data_ + "/scrobbles", c.bytes);
    restart();
    EXPECT_TRUE(queue_->queued().empty());
    EXPECT_FALSE(boost::filesystem::exists(data_ + "/scrobbles"));
  }
  // The whole archive reads back.
  queue_.reset();
  write_file(data_ + "/scrobbles", whole);
  restart();
  EXPECT_EQ(queued_ids(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(LastfmScrobbleTest, AReadOnlyDataFolderKeepsTheOldArchiveWhole) {
  settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, false, false);
  queue_->add_scrobble(song("one"));
  const std::string before = archive();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(::chmod(data_.c_str(), 0555), 0);
  // The superuser writes anywhere: drop its file rights on this thread,
  // which is the one that saves.
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  queue_->add_scrobble(song("two"));
  if (root) ::setfsuid(0);
  ::chmod(data_.c_str(), 0755);
  EXPECT_EQ(archive(), before);
  EXPECT_FALSE(boost::filesystem::exists(data_ + "/scrobbles.tmp"));
  EXPECT_EQ(queued_ids(), (std::vector<std::uint32_t>{1, 2}));
  restart();
  EXPECT_EQ(queued_ids(), std::vector<std::uint32_t>{1});
}

TEST_F(LastfmScrobbleTest, AFailedRenameKeepsTheOldArchiveWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, false, false);
  queue_->add_scrobble(song("one"));
  const std::string before = archive();
  ASSERT_FALSE(before.empty());
  // In a sticky folder another user may write its own temporary file but
  // not replace the superuser's archive.
  const std::string temporary = data_ + "/scrobbles.tmp";
  write_file(temporary, "");
  ASSERT_EQ(::chown(temporary.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(data_.c_str(), 01777), 0);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  ::setfsuid(65534);
  queue_->add_scrobble(song("two"));
  ::setfsuid(0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cannot rename"), std::string::npos) << log;
  EXPECT_EQ(archive(), before);
  EXPECT_FALSE(boost::filesystem::exists(temporary));
  EXPECT_EQ(queued_ids(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(LastfmScrobbleTest, ARecordAddedWhileAReplyIsOutstandingIsPostedOnce) {
  // The first reply waits until the second record is in the queue.
  script_social("", 300);
  queue_->add_scrobble(song("first"));
  ASSERT_TRUE(service().wait_for_requests(1, std::chrono::seconds(20)));
  queue_->add_scrobble(song("second"));
  ASSERT_EQ(wait_for_signals(2).size(), 2u);
  EXPECT_TRUE(queue_->queued().empty());
  EXPECT_EQ(posted_titles(), (std::map<std::string, int>{{"first", 1}, {"second", 1}}));
}

TEST_F(LastfmScrobbleTest, TwentyRecordsFromFourThreadsArePostedOnceEach) {
  script_social("", 15, 0);
  std::vector<std::thread> players;
  for (int t = 0; t < 4; ++t)
    players.emplace_back([this, t] {
      // The i-th record of each thread comes once i shares have gone out,
      // so that records keep arriving while replies are outstanding.
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(service().wait_for_requests(i, std::chrono::seconds(20)));
        queue_->add_scrobble(song("song " + std::to_string(t) + "." + std::to_string(i)));
      }
    });
  for (auto& p : players) p.join();
  const auto got = wait_for_signals(20);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_TRUE(queue_->queued().empty());
  const auto titles = posted_titles();
  EXPECT_EQ(titles.size(), 20u);
  for (const auto& t : titles) EXPECT_EQ(t.second, 1) << t.first;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::get<5>(got[i]), i + 1);
  restart();
  EXPECT_TRUE(queue_->queued().empty());
}

}  // namespace
}  // namespace core2
