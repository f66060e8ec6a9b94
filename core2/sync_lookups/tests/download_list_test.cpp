#include "synchronization/download_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "p2p/p2p_manager.h"
#include "sync_lookups/get_song_command.h"
#include "synchronization/download_state_tracker.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"
#include "web_lookups/peer_requests.h"

namespace core2 {
namespace {

using ids = std::vector<std::int64_t>;

class DownloadListTest : public testing::started_library {
 protected:
  // A playlist selected for sync with a remote and a local song, and a
  // remote song of no selected object.
  void SetUp() override {
    started_library::SetUp();
    remote_ = add_song("remote.mp3", "other-device");
    const std::int64_t local = add_song("local.mp3");
    add_song("unselected.mp3", "other-device");
    exec("INSERT INTO playlists (playlist_name) VALUES ('synced')");
    exec({"INSERT INTO playlist_songs VALUES (1, ?, 0), (1, ?, 1)", {remote_, local}});
    exec("INSERT INTO object_flags VALUES (1, 1, 1)");
  }

  // The process-wide list hears every outcome: leave it empty for the
  // other tests.
  void TearDown() override { download_list::instance().clear(); }

  // Refreshes and waits until the queue's worker has run what was posted.
  void refresh_and_drain(download_list& list) {
    list.refresh();
    testing::wait_until([&] { return list.has_songs(); }, std::chrono::seconds(5));
    async_queue::instance().stop();
  }

  std::int64_t remote_ = 0;
};

TEST_F(DownloadListTest, RefreshWithoutAccountDoesNothing) {
  auto& list = download_list::instance();
  list.add_song({99, "stale", 1});
  settings_store::instance().set_bool(settings_keys::is_logged_account, false, true);
  refresh_and_drain(list);
  EXPECT_EQ(list.song_ids(), ids{99});
}

TEST_F(DownloadListTest, RefreshWithAccountRebuildsFromTheSelection) {
  auto& list = download_list::instance();
  list.add_song({99, "stale", 1});
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  refresh_and_drain(list);
  // Only the remote song of the selected playlist; the stale one went with
  // the clear.
  EXPECT_EQ(list.song_ids(), ids{remote_});
}

TEST_F(DownloadListTest, HaltedQueueIsRebuiltWhenDevicesComeOnline) {
  auto& list = download_list::instance();
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  synchronization_manager& sync = synchronization_manager::instance();
  std::mutex lock;
  ids asked;
  synchronization_manager::lookup_calls calls;
  calls.song = [&](const synchronization_manager::peer_lookup_record& r) {
    {
      std::lock_guard<std::mutex> guard(lock);
      asked.push_back(r.song_id);
    }
    sync.notify_get_song(-1, r.song_id, false);  // no device holds it now
  };
  sync.set_lookup_calls(calls);
  list.refresh();
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return asked.size() == 1;
  }));
  ASSERT_TRUE(testing::wait_until([&] { return list.is_halted(); }));
  EXPECT_EQ(list.song_ids(), ids{remote_});
  // A peers reply that lists a device: the halted queue starts again.
  list.refresh_if_idle();
  EXPECT_TRUE(testing::wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return asked.size() == 2;
  })) << "the failed song was not asked for again";
  async_queue::instance().stop();
  sync.set_lookup_calls(synchronization_manager::lookup_calls());
}

TEST(DownloadListPauseTest, TwoPausesNeedTwoResumes) {
  download_list list;
  EXPECT_TRUE(list.is_active());
  list.pause(true);
  list.pause(true);
  list.pause(false);
  EXPECT_FALSE(list.is_active());
  list.pause(false);
  EXPECT_TRUE(list.is_active());
}

TEST(DownloadListAddTest, SongIsQueuedOnceAndClearEmptiesTheQueue) {
  download_list list;
  list.add_song({1, "a", 1});
  list.add_song({2, "b", 1});
  list.add_song({1, "a", 1});
  EXPECT_EQ(list.song_ids(), (ids{1, 2}));
  list.clear();
  EXPECT_FALSE(list.has_songs());
  EXPECT_TRUE(list.is_active());
  list.add_song({1, "a", 1});
  EXPECT_EQ(list.song_ids(), ids{1});
}

// Records the songs the list asks the peers for, instead of asking the web
// service.
class recorded_requests {
 public:
  recorded_requests() {
    synchronization_manager::lookup_calls calls;
    calls.song = [this](const synchronization_manager::peer_lookup_record& r) {
      asked_.push_back(r.song_id);
    };
    synchronization_manager::instance().set_lookup_calls(calls);
  }
  ~recorded_requests() {
    synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  }
  const ids& asked() const { return asked_; }

 private:
  ids asked_;
};

// A list with songs 1, 2 and 3 queued and the first asked for (the
// download-state tracker reads the library).
class DownloadListRunTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    for (std::int64_t id : {1, 2, 3}) list_.add_song({id, "srv" + std::to_string(id), 7});
    list_.start_next();
  }
  void outcome(int code, std::int64_t song_id, bool streamed = false) {
    synchronization_manager::instance().notify_get_song(code, song_id, streamed);
  }

  std::unique_ptr<recorded_requests> requests_ = std::make_unique<recorded_requests>();
  download_list list_;
};

TEST_F(DownloadListRunTest, OneSongAtATimeAndAFinishedSongStartsTheNext) {
  EXPECT_EQ(requests_->asked(), ids{1});
  list_.start_next();  // one is in flight already
  EXPECT_EQ(requests_->asked(), ids{1});
  outcome(0, 1);
  EXPECT_EQ(list_.song_ids(), (ids{2, 3}));
  EXPECT_EQ(requests_->asked(), (ids{1, 2}));
  EXPECT_EQ(list_.in_flight(), 1);
}

TEST_F(DownloadListRunTest, FailedSongMovesToTheBackAndHaltsTheQueue) {
  for (int code : {10, 20, -1, -6, 3002}) {
    SCOPED_TRACE(code);
    const std::int64_t front = list_.song_ids().front();
    outcome(code, front);
    EXPECT_EQ(list_.song_ids().back(), front);
    EXPECT_EQ(list_.in_flight(), 0);
    const std::size_t asked = requests_->asked().size();
    list_.start_next();  // what restarts a halted queue
    EXPECT_EQ(requests_->asked().size(), asked + 1);
  }
  // 1 failed first: the queue became 2, 3, 1 and went on from there.
  EXPECT_EQ(requests_->asked(), (ids{1, 2, 3, 1, 2, 3}));
}

TEST_F(DownloadListRunTest, PauseTerminatesTheTransferAndResumeStartsTheFront) {
  enable_info_log();
  ::testing::internal::CaptureStdout();
  list_.pause(true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" p2p_manager::terminate_session: rid = s*sisrv1*h7\n"), std::string::npos)
      << out;
  outcome(20, 1);  // the terminated transfer's end
  EXPECT_EQ(list_.song_ids(), (ids{2, 3, 1}));
  list_.pause(true);
  list_.pause(false);
  EXPECT_EQ(requests_->asked(), ids{1}) << "two pauses need two resumes";
  list_.pause(false);
  EXPECT_EQ(requests_->asked(), (ids{1, 2}));
}

TEST_F(DownloadListRunTest, StreamedOutcomesAreIgnoredAndRepeatedOnesLogged) {
  outcome(0, 1, true);
  EXPECT_EQ(list_.in_flight(), 1);
  EXPECT_EQ(list_.song_ids(), (ids{1, 2, 3}));
  outcome(10, 1);
  enable_info_log();
  ::testing::internal::CaptureStdout();
  list_.get_song_callback(10, 1, false);  // a second outcome for a song no longer in flight
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("download_list::get_song_callback: e = 10, id = 1 called more than once for "
                     "the same song. bad fix applied!"),
            std::string::npos)
      << out;
  EXPECT_EQ(list_.in_flight(), 0);
  EXPECT_EQ(list_.song_ids(), (ids{2, 3, 1}));
}

using DownloadListLookupTest = testing::started_library;

TEST_F(DownloadListLookupTest, WithoutPeerLookupsTheSongFailsAtOnce) {
  synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  download_list list;
  list.add_song({1, "a", 1});
  list.add_song({2, "b", 1});
  list.start_next();
  EXPECT_EQ(list.song_ids(), (ids{2, 1}));
  EXPECT_EQ(list.in_flight(), 0);
}

// Runs the song command for every song the list asks for, with a reply
// that lists one device, as the peer lookups do.
class commanded_requests {
 public:
  commanded_requests() {
    synchronization_manager::lookup_calls calls;
    calls.song = [this](const synchronization_manager::peer_lookup_record& r) {
      // A list asking for ever is cut short; the test sees the count.
      if (++asked_ > 5) return;
      auto* reply = new get_account_online_peers_response;
      reply->peers.resize(1);
      reply->peers[0].user_id = "other-device";
      get_song_command(reply, r).execute();
    };
    synchronization_manager::instance().set_lookup_calls(calls);
  }
  ~commanded_requests() {
    synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  }
  int asked() const { return asked_; }

 private:
  int asked_ = 0;
};

TEST_F(DownloadListLookupTest, PauseDuringTheLookupStartsNoTransfer) {
  const std::int64_t first = add_song("first.mp3", "other-device");
  const std::int64_t second = add_song("second.mp3", "other-device");
  std::vector<synchronization_manager::peer_lookup_record> looked_up;
  synchronization_manager::lookup_calls calls;
  calls.song = [&](const synchronization_manager::peer_lookup_record& r) {
    looked_up.push_back(r);
  };
  synchronization_manager::instance().set_lookup_calls(calls);
  download_list& list = download_list::instance();
  list.add_song({first, "srv-first.mp3", 7});
  list.add_song({second, "srv-second.mp3", 7});
  list.start_next();
  ASSERT_EQ(looked_up.size(), 1u);
  list.pause(true);  // a stream starts while the peers are looked up
  const int starts = p2p_manager::instance().start_count();
  auto* reply = new get_account_online_peers_response;
  reply->peers.resize(1);
  reply->peers[0].user_id = "other-device";
  get_song_command(reply, looked_up[0]).execute();
  EXPECT_EQ(p2p_manager::instance().start_count(), starts) << "a transfer was posted";
  EXPECT_EQ(list.song_ids(), (ids{second, first}));
  EXPECT_EQ(list.in_flight(), 0);
  list.pause(false);
  EXPECT_EQ(looked_up.size(), 2u);
  EXPECT_EQ(looked_up.back().song_id, second);
  synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  list.clear();
}

TEST_F(DownloadListLookupTest, SongWhoseRowWentAwayIsDroppedAndTheNextStarts) {
  const std::int64_t gone = add_song("gone.mp3", "other-device");
  const std::int64_t local = add_song("local.mp3");
  exec({"DELETE FROM songs WHERE song_id = ?", {gone}});
  commanded_requests requests;
  download_list list;
  list.add_song({gone, "srv-gone.mp3", 7});
  list.add_song({local, "srv-local.mp3", 7});
  list.start_next();
  // Both are reported done under their queued ids: the deleted row as the
  // song it was, the local one as found.
  EXPECT_EQ(requests.asked(), 2);
  EXPECT_FALSE(list.has_songs());
  EXPECT_EQ(list.in_flight(), 0);
}

// The download-state tracker as the list drives it: a selected playlist
// with three remote songs.
class DownloadStateTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    exec("INSERT INTO playlists (playlist_name) VALUES ('synced')");
    for (int i = 0; i < 3; ++i) {
      const std::int64_t song = add_song("r" + std::to_string(i) + ".mp3", "other-device");
      songs_.push_back(song);
      exec({"INSERT INTO playlist_songs VALUES (1, ?, ?)", {song, i}});
    }
    exec("UPDATE playlists SET playlist_song_count = 3, playlist_remote_song_count = 3");
    exec("INSERT INTO object_flags VALUES (1, 1, 1)");
    connection_ = download_state_tracker::instance().connect_download_state_changed(
        [this](const objects_list_t& objects, int state) {
          for (const auto& o : objects) reports_.push_back({o.first, o.second, state});
        });
  }
  void TearDown() override { connection_.disconnect(); }

  struct report {
    int kind;
    std::int64_t id;
    int state;
    bool operator==(const report& o) const {
      return kind == o.kind && id == o.id && state == o.state;
    }
  };
  ids songs_;
  std::vector<report> reports_;
  boost::signals2::scoped_connection connection_;
};

TEST_F(DownloadStateTest, PlaylistIsReportedWhenItsFirstSongStartsAndItsLastEnds) {
  recorded_requests requests;
  download_list list;
  for (std::int64_t song : songs_) list.add_song({song, "srv", 7});
  list.start_next();
  EXPECT_TRUE(download_state_tracker::instance().is_playlist_downloading(1));
  EXPECT_EQ(reports_, (std::vector<report>{{1, 1, 1}}));
  for (std::int64_t song : songs_)
    synchronization_manager::instance().notify_get_song(0, song, false);
  EXPECT_EQ(requests.asked(), songs_);
  EXPECT_EQ(reports_, (std::vector<report>{{1, 1, 1}, {1, 1, 0}}));
  EXPECT_FALSE(download_state_tracker::instance().is_playlist_downloading(1));
  EXPECT_FALSE(list.has_songs());
}

TEST_F(DownloadStateTest, DownloadThatFailsAtOnceLeavesNoPlaylistMarked) {
  download_list list;
  for (std::int64_t song : songs_) list.add_song({song, "srv", 7});
  // No peer lookup can be made: the first song fails while it starts.
  synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  list.start_next();
  EXPECT_TRUE(list.is_halted());
  EXPECT_EQ(reports_, (std::vector<report>{{1, 1, 1}, {1, 1, 0}}));
  EXPECT_FALSE(download_state_tracker::instance().is_playlist_downloading(1));
  EXPECT_FALSE(download_state_tracker::instance().is_song_downloading(songs_[0]));
  // Started again, the playlist is marked afresh and ends once its songs
  // arrived.
  recorded_requests requests;
  list.start_next();
  EXPECT_EQ(reports_.back(), (report{1, 1, 1}));
  for (std::int64_t song : list.song_ids())
    synchronization_manager::instance().notify_get_song(0, song, false);
  EXPECT_EQ(reports_.back(), (report{1, 1, 0}));
  EXPECT_FALSE(download_state_tracker::instance().is_playlist_downloading(1));
}

}  // namespace
}  // namespace core2
