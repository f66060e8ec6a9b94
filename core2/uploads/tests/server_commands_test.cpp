/*
 * Applies the web service's answers to a started library and checks the rows, status bits, sync
 * flags and log lines that result. Most tests call execute() on their own thread and can look at
 * the outcome at once; the reassign completion goes through the async queue, so its test has to
 * wait. The last test needs no library and watches a communication manager of its own. The
 * settings and the synchronization manager are process-wide, so tests set the values they depend
 * on first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "identify/add_recognized_song_command.h"
#include "json_rpc/reassign_command.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/remove_songs_request.h"
#include "uploads/upload_listener.h"
#include "uploads/upload_songs_final_command.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"
#include "web_client/http_client.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

using ServerCommandsTest = testing::started_library;

TEST_F(ServerCommandsTest, ReassignRewritesTheServerIdsOfMatchingSongs) {
  add_song("a.mp3");  // server id "srv-a.mp3"
  add_song("b.mp3");
  // An entry holds the old server id, the upload id and the new server id. The first matches
  // a.mp3, which takes both new values; the second matches no song and must neither add a row nor
  // spoil the first.
  reassign_command({{"srv-a.mp3", "up-1", "new-a"}, {"unknown", "up-2", "new-x"}}, didDefault)
      .execute();
  EXPECT_EQ(texts("SELECT song_server_id || '|' || COALESCE(song_upload_id, '-') FROM songs "
                  "ORDER BY song_id"),
            (std::vector<std::string>{"new-a|up-1", "srv-b.mp3|-"}));
  // The command must not leave a transaction open on the connection.
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(ServerCommandsTest, OnReassignQueuesTheEntriesOrLogs) {
  add_song("a.mp3");
  json_response response;
  picojson::value reply;
  picojson::parse(reply, R"({"id":3,"result":{"reassign":[{"oldId":"srv-a.mp3","uploadId":"u",)"
                         R"("newId":"n"}]}})");
  response.from_json(reply.get<picojson::object>());
  bool keep = true;
  on_reassign(&response, nullptr, keep);
  // The handler takes just the entries out of the response, not the response itself, so ownership
  // stays with the caller. on_upload_songs differs: it clears the flag.
  EXPECT_TRUE(keep);
  EXPECT_TRUE(response.reassign().empty());  // moved into the command
  // The command runs on the queue's thread, so the new id shows up some time after the handler
  // returns. The queue is stopped before the final check of both columns.
  testing::wait_until([&] { return texts("SELECT song_server_id FROM songs")[0] == "n"; },
                      std::chrono::seconds(5));
  async_queue::instance().stop();
  EXPECT_EQ(texts("SELECT song_server_id || '|' || song_upload_id FROM songs"),
            std::vector<std::string>{"n|u"});

  enable_error_log();
  ::testing::internal::CaptureStderr();
  json_error error;
  picojson::parse(reply, R"({"id":3,"error":{"code":5,"message":"bad"}})");
  error.from_json(reply.get<picojson::object>());
  on_reassign(nullptr, &error, keep);
  // With neither a response nor an error the handler has no message to quote and logs the internal
  // error line.
  on_reassign(nullptr, nullptr, keep);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": ERROR: reassign: message = bad\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": ERROR: reassign internal error\n"), std::string::npos) << err;
}

TEST_F(ServerCommandsTest, FinalUploadCommandClearsUploadingAndArmsSyncWhenAsked) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  auto& sync = synchronization_manager::instance();
  auto& settings = settings_store::instance();
  struct row {
    bool logged_in;
    bool start_sync;
    // Flag 2 is expected only when the user is logged in and the pass asked for sync. That row
    // comes last because armed flags stay set here and would show up in the rows after it.
    int flags;
  } const cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 2}};
  int mask = 0;
  core_status::connect([&](int m) { mask = m; });
  for (const row& c : cases) {
    // Raised again for each row, so the check below proves that this command cleared the bit,
    // whatever the login state and the start flag.
    core_status::set(16, true);
    settings.set_bool(settings_keys::is_logged_account, c.logged_in, true);
    upload_songs_final_command(c.start_sync, didDefault).execute();
    EXPECT_EQ(mask & 16, 0);
    EXPECT_EQ(sync.timer_flags(), c.flags) << c.logged_in << c.start_sync;
  }
}

// Two upload passes (an import's and an upload check's) that end together:
// the second closing command supersedes the first on the queue, and must
// give back both passes' sync blockers, or sync stays blocked for good.
TEST_F(ServerCommandsTest, FinalUploadCommandThatSupersedesAnotherClosesBothPasses) {
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  auto& sync = synchronization_manager::instance();
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  // The cleaner, which gives back one pass's blocker when it starts and
  // finds nothing to do.
  struct fake_cleaner : upload_listener {
    int starts = 0;
    void start_cleaner(int) override {
      ++starts;
      // Gives back one pass's blocker per start. With two passes open and one start expected, the
      // command itself must return the other.
      sync_blocker::adopt_pass().give_back();
    }
  } cleaner;
  scoped_listener<upload_listener> wired(upload_listener::slot(), cleaner);
  ASSERT_TRUE(sync.is_sync_allowed());
  // The temporary ends with this statement, but leave_to_pass() keeps sync blocked until somebody
  // adopts the pass and gives it back.
  sync_blocker(sync_blocker::taking::always).leave_to_pass();  // the import's pass
  sync_blocker(sync_blocker::taking::always).leave_to_pass();  // the upload check's pass
  // The flags differ on purpose: the second command is built with false, so the true it reports
  // later can only come from the first.
  auto* first = new upload_songs_final_command(true, didDefault);
  auto* second = new upload_songs_final_command(false, didDefault);
  first->on_discard(second);  // as the queue does before it drops `first`
  delete first;
  // One pass of its own plus the one taken over from the discarded command.
  EXPECT_EQ(second->passes(), 2);
  EXPECT_TRUE(second->start_sync());
  second->execute();
  delete second;
  EXPECT_EQ(cleaner.starts, 1);
  EXPECT_TRUE(sync.is_sync_allowed());
  // The inherited start flag took effect: had the second command kept its own false, no timer
  // would be armed.
  EXPECT_EQ(sync.timer_flags(), 2);
}

TEST_F(ServerCommandsTest, RecognizedSongIsStoredAlsoWithoutServerId) {
  auto* with_id = new song_recognize_response;
  with_id->song() = {"Title", "Artist", "Album", "Genre", "srv-1"};
  add_recognized_song_command first(with_id);
  first.execute();
  auto* without_id = new song_recognize_response;
  without_id->song().title = "Only a title";
  without_id->song().artist = "Someone";
  add_recognized_song_command second(without_id);
  second.execute();
  EXPECT_GT(first.inserted_id(), 0);
  EXPECT_EQ(second.inserted_id(), first.inserted_id() + 1);
  // The server id is read without COALESCE, and in SQL a NULL would turn the whole concatenation
  // into NULL. The expected second row therefore proves that a missing id is stored as empty text,
  // while a missing album may be either.
  EXPECT_EQ(texts("SELECT rs_server_id || '|' || rs_title || '|' || COALESCE(rs_album_name, '') "
                  "|| '|' || COALESCE(rs_artist_name, '') FROM recognized_songs ORDER BY rs_id"),
            (std::vector<std::string>{"srv-1|Title|Album|Artist", "|Only a title||Someone"}));
  EXPECT_GT(number("SELECT MIN(rs_date) FROM recognized_songs"), 1600000000);
}

TEST(PostObserverTest, SeesEachAcceptedRequestWithItsFields) {
  // The requests may run before the manager stops: they go nowhere.
  settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
  settings_store::instance().set_string(settings_keys::server_url, "http://127.0.0.1:1/", false);
  http_client client;
  communication_manager manager(client, std::make_unique<steady_backoff_waiter>());
  std::mutex lock;
  std::vector<std::string> seen;
  manager.set_post_observer([&](const comm_request& request) {
    const auto* remove = dynamic_cast<const remove_songs_request*>(&request);
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(remove ? remove->serialize() : "other");
  });
  auto post = [&](const std::string& song) {
    auto* request =
        new remove_songs_request(json_request_base::handler(), json_request_base::handler());
    request->songs() = {song};
    // Taken before post(), which takes the request over: the pointer must not be used afterwards.
    std::string text = request->serialize();
    manager.post(request);
    return text;
  };
  const std::string first = post("gone-1");
  const std::string second = post("gone-2");
  manager.stop();
  post("after stop");  // refused: not seen
  std::lock_guard<std::mutex> guard(lock);
  // Checks the order of the posts as well as their content, and that the request posted after the
  // stop left no trace.
  EXPECT_EQ(seen, (std::vector<std::string>{first, second}));
}

}  // namespace
}  // namespace core2
