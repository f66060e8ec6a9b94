/*
 * Drives the download queue through refresh, pause, song outcomes and download-state reporting,
 * checking the order of queued ids and of the songs asked for. The queue tests replace the lookup
 * call of the process-wide synchronization_manager with a recorder, so start_next ends in a
 * recorded id. Outcomes are then fed in by hand through notify_get_song, which reaches the list
 * and makes it drop or requeue the song. The manager, the tracker, the settings and one list are
 * shared singletons, so what a test installs in them has to be undone before the next one runs.
 */
#include "synchronization/download_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "synchronization/download_state_tracker.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"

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
    // The literal playlist id 1, here and in object_flags, relies on this being the first playlist
    // inserted into the library.
    exec("INSERT INTO playlist_songs VALUES (1, " + std::to_string(remote_) + ", 0), (1, " +
         std::to_string(local) + ", 1)");
    exec("INSERT INTO object_flags VALUES (1, 1, 1)");
  }

  // The process-wide list hears every outcome: leave it empty for the
  // other tests.
  void TearDown() override { download_list::instance().clear(); }

  // Refreshes and waits until the queue's worker has run what was posted.
  void refresh_and_drain(download_list& list) {
    list.refresh();
    // Callers queue song 99 beforehand, so this condition can hold before the posted work has run.
    // The assertions that follow therefore depend on stop() below.
    testing::wait_until([&] { return list.has_songs(); }, std::chrono::seconds(5));
    async_queue::instance().stop();
  }

  std::int64_t remote_ = 0;
};

TEST_F(DownloadListTest, RefreshWithoutAccountDoesNothing) {
  auto& list = download_list::instance();
  // Id 99 matches no library song, so it works as a marker: it survives if refresh leaves the
  // queue alone and disappears if the queue is rebuilt.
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

// Pauses are counted, not flagged: two pauses and one resume leave one outstanding, so the list
// stays inactive until the second resume.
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
  // A repeated id is dropped and keeps its first position, giving 1, 2. After clear() the same id
  // is accepted again, so clearing must also forget which ids were seen.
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
    // Only the song lookup is set. The lambda holds this, so the recorder must stay at one address
    // while installed, and its destructor puts empty calls back.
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

  // Initialized with the fixture, before SetUp calls start_next, so the first request is already
  // recorded. Being declared before list_, it also outlives the list.
  std::unique_ptr<recorded_requests> requests_ = std::make_unique<recorded_requests>();
  download_list list_;
};

TEST_F(DownloadListRunTest, OneSongAtATimeAndAFinishedSongStartsTheNext) {
  EXPECT_EQ(requests_->asked(), ids{1});
  list_.start_next();  // one is in flight already
  EXPECT_EQ(requests_->asked(), ids{1});
  // Code 0 is success: song 1 leaves the queue and song 2 is requested within the same call, with
  // no further start_next.
  outcome(0, 1);
  EXPECT_EQ(list_.song_ids(), (ids{2, 3}));
  EXPECT_EQ(requests_->asked(), (ids{1, 2}));
  EXPECT_EQ(list_.in_flight(), 1);
}

// Each nonzero code here is handled alike: the song is kept for a later retry, and nothing new is
// requested until start_next is called.
TEST_F(DownloadListRunTest, FailedSongMovesToTheBackAndHaltsTheQueue) {
  for (int code : {10, 20, -1, -6, 3002}) {
    SCOPED_TRACE(code);
    const std::int64_t front = list_.song_ids().front();
    outcome(code, front);
    EXPECT_EQ(list_.song_ids().back(), front);
    EXPECT_EQ(list_.in_flight(), 0);
    // Counted after the failure and before the restart, so the difference of one is the request
    // made by start_next itself.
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
  // The expected log text carries the "srv1" and 7 that SetUp gave song 1, which shows that the
  // song in flight is the one terminated.
  list_.pause(true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" p2p_manager::terminate_session: rid = s*sisrv1*h7\n"), std::string::npos)
      << out;
  // Song 1 moves to the back, but being paused, the list asks for nothing. The pause count then
  // goes 1, 2, 1, 0, and song 2 is requested only at 0.
  outcome(20, 1);  // the terminated transfer's end
  EXPECT_EQ(list_.song_ids(), (ids{2, 3, 1}));
  list_.pause(true);
  list_.pause(false);
  EXPECT_EQ(requests_->asked(), ids{1}) << "two pauses need two resumes";
  list_.pause(false);
  EXPECT_EQ(requests_->asked(), (ids{1, 2}));
}

TEST_F(DownloadListRunTest, StreamedOutcomesAreIgnoredAndRepeatedOnesLogged) {
  // A streamed success must not count as the queued download finishing; otherwise song 1 would be
  // removed and song 2 requested.
  outcome(0, 1, true);
  EXPECT_EQ(list_.in_flight(), 1);
  EXPECT_EQ(list_.song_ids(), (ids{1, 2, 3}));
  outcome(10, 1);
  enable_info_log();
  ::testing::internal::CaptureStdout();
  // Called directly on the list, not through the manager. Song 1 is already last, so moving it
  // again would not change the order; the log line is what reveals the repeat.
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
  // With no lookup installed, song 1 fails inside start_next and goes to the back. The result 2, 1
  // also shows the halt: had song 2 been tried and failed too, the order would be 1, 2 again.
  synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
  download_list list;
  list.add_song({1, "a", 1});
  list.add_song({2, "b", 1});
  list.start_next();
  EXPECT_EQ(list.song_ids(), (ids{2, 1}));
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
      exec("INSERT INTO playlist_songs VALUES (1, " + std::to_string(song) + ", " +
           std::to_string(i) + ")");
    }
    // Both counts must match the number of songs inserted by the loop above.
    exec("UPDATE playlists SET playlist_song_count = 3, playlist_remote_song_count = 3");
    exec("INSERT INTO object_flags VALUES (1, 1, 1)");
    connection_ = download_state_tracker::instance().connect_download_state_changed(
        [this](const objects_list_t& objects, int state) {
          for (const auto& o : objects) reports_.push_back({o.first, o.second, state});
        });
  }
  // The slot writes to reports_ through this, while the tracker is process-wide, so it is
  // disconnected before the fixture goes away.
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

// State 1 is reported once at the start and state 0 once at the end; the first two songs finishing
// add no report.
TEST_F(DownloadStateTest, PlaylistIsReportedWhenItsFirstSongStartsAndItsLastEnds) {
  recorded_requests requests;
  download_list list;
  for (std::int64_t song : songs_) list.add_song({song, "srv", 7});
  list.start_next();
  EXPECT_TRUE(download_state_tracker::instance().is_playlist_downloading(1));
  EXPECT_EQ(reports_, (std::vector<report>{{1, 1, 1}}));
  // Follows the queue order, so each outcome belongs to the song in flight, and each success
  // requests the next one before the loop moves on.
  for (std::int64_t song : songs_)
    synchronization_manager::instance().notify_get_song(0, song, false);
  EXPECT_EQ(requests.asked(), songs_);
  EXPECT_EQ(reports_, (std::vector<report>{{1, 1, 1}, {1, 1, 0}}));
  EXPECT_FALSE(download_state_tracker::instance().is_playlist_downloading(1));
  EXPECT_FALSE(list.has_songs());
}

}  // namespace
}  // namespace core2
