// The scrobble queue against the stand-in service: confirmation by id, the
// archive across restarts, damaged archives, a data folder that cannot be
// written, and one post per record however records and replies interleave.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "social/lastfm_scrobble.h"
#include "social/tests/social_fixture.h"
#include "utils/log.h"
#include "utils/testing/held_write.h"
#include "utils/testing/polling_probe.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// The back-off of the retries, taken in no time; it keeps the delays.
class instant_waiter : public backoff_waiter {
 public:
  explicit instant_waiter(std::vector<std::chrono::milliseconds>* delays) : _delays(delays) {}
  void wait(std::chrono::milliseconds delay) override {
    std::lock_guard<std::mutex> guard(_lock);
    _delays->push_back(delay);
  }
  void interrupt() override {}

 private:
  std::mutex _lock;
  std::vector<std::chrono::milliseconds>* _delays;
};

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
    queue_ = std::make_unique<lastfm_scrobble>(std::make_unique<instant_waiter>(&delays_));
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
  // Written by the sender threads; read once the queue has settled.
  std::vector<std::chrono::milliseconds> delays_;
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

TEST_F(LastfmScrobbleTest, AReplyOfAnotherKindIsSentAgainAfterTheBackOff) {
  // A reply numbered as a twitter share is no last.fm outcome: no usable
  // reply for the front record, which stays and goes again by itself after
  // the back-off; scrobbling stays on.
  script_social(R"({"id":21,"jsonrpc":"2.0","result":{"code":200,"message":"ok"}})");
  queue_->add_scrobble(song("odd reply"));
  const auto got = wait_for_signals(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], testing::shared(-6, lastfm, 0, "Internal Error", "", 1));
  EXPECT_EQ(got[1], testing::shared(0, lastfm, 200, "ok", "", 1));
  EXPECT_TRUE(settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled));
  EXPECT_TRUE(queue_->queued().empty());
  EXPECT_EQ(posted_titles(), (std::map<std::string, int>{{"odd reply", 2}}));
  queue_.reset();
  EXPECT_EQ(delays_,
            std::vector<std::chrono::milliseconds>{communication_manager::first_retry_delay});
}

// Every third reply fails in its own way (a server error, a closed
// connection, garbage): no play is lost, none goes twice once confirmed,
// scrobbling stays on, and the back-off grows while failures follow one
// another and starts again after a success.
TEST_F(LastfmScrobbleTest, EveryThirdReplyFailingLosesNoPlay) {
  // One record is in flight at a time, so the n-th request gets the n-th
  // scripted reply: every third fails, the others pass through.
  const int kPlays = 12;
  int failures = 0;
  for (int n = 0; n < kPlays + failures; ++n) {
    stand_in::scripted_reply reply;
    reply.path = "/social/service.php";
    reply.content_type = std::string("application/json");
    if (n % 3 != 2) {
      reply.pass_through = true;
    } else {
      ++failures;
      if (failures % 3 == 1) reply.status = 500;
      if (failures % 3 == 2) reply.drop = true;
      if (failures % 3 == 0) reply.body = "garbage";
    }
    ASSERT_TRUE(service().script(reply));
  }
  for (int i = 0; i < kPlays; ++i) queue_->add_scrobble(song("play " + std::to_string(i)));
  const auto got = wait_for_signals(static_cast<std::size_t>(kPlays + failures));
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kPlays + failures));
  std::vector<std::size_t> confirmed;
  for (const auto& signal : got)
    if (std::get<0>(signal) == 0 && std::get<2>(signal) == 200)
      confirmed.push_back(std::get<5>(signal));
  std::vector<std::size_t> every(kPlays);
  for (int i = 0; i < kPlays; ++i) every[i] = static_cast<std::size_t>(i + 1);
  EXPECT_EQ(confirmed, every);
  EXPECT_TRUE(queue_->queued().empty());
  EXPECT_TRUE(settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled));
  queue_.reset();
  // A success after each failure: every wait is the first step again.
  EXPECT_EQ(delays_,
            std::vector<std::chrono::milliseconds>(static_cast<std::size_t>(failures),
                                                   communication_manager::first_retry_delay));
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

// The archive is written with the queue's lock let go: while an add's
// write is held (the temporary file is a FIFO nobody reads yet), another
// thread sees the new record in the queue.
TEST_F(LastfmScrobbleTest, TheQueueAnswersWhileItsArchiveIsWritten) {
  settings_store::instance().set_bool(settings_keys::is_lastfm_sharing_enabled, false, false);
  testing::held_write held(data_ + "/scrobbles.tmp");
  ASSERT_TRUE(held.made());
  std::atomic<bool> added{false};
  std::thread adding([&] {
    queue_->add_scrobble(song("one"));
    added = true;
  });
  testing::polling_probe asking([&] { return queue_->queued().size() == 1; });
  const bool answered = asking.answered_within(std::chrono::seconds(5));
  const bool added_before = added;
  const std::string written = held.release();
  adding.join();
  asking.finish();
  EXPECT_TRUE(answered) << "the queue waited for its archive's write";
  EXPECT_FALSE(added_before);
  EXPECT_FALSE(written.empty());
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
