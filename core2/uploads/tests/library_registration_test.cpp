// The commands that apply the web service's answers to the library's
// registration: a reply's ids, upload instructions, artwork and mood
// follow-ups, and the playlists upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "moods/mood_manager.h"
#include "uploads/mood_demand_listener.h"
#include "uploads/song_uploads.h"
#include "uploads/upload_completions.h"
#include "uploads/upload_playlists_command.h"
#include "uploads/upload_playlists_request.h"
#include "uploads/upload_songs_command.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_lookups/get_mood_map_request.h"

namespace core2 {
namespace {

class LibraryRegistrationTest : public testing::started_library {
 protected:
  // The mood map request a reply posts is still in flight when the test
  // ends: the manager's workers are stopped before the process's singletons
  // (the mood manager among them) go, or one completes it on a gone object.
  void TearDown() override {
    communication_manager::instance().set_post_observer({});
    communication_manager::instance().stop();
  }
  // Every request posted from now on, kept.
  void keep_posts() {
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      std::lock_guard<std::mutex> guard(lock_);
      if (auto* moods = dynamic_cast<const get_mood_map_request*>(&r))
        mood_requests_.push_back(moods->songs());
      if (auto* playlists = dynamic_cast<const upload_playlists_request*>(&r))
        playlist_requests_.push_back(playlists->serialize());
    });
  }
  std::int64_t song(const std::string& file, const std::string& artwork = "") {
    exec({"INSERT INTO songs (song_filename, song_content_hash) VALUES (?, 7)", {file}});
    const std::int64_t id = db().last_insert_rowid();
    if (!artwork.empty()) {
      exec({"INSERT INTO artworks (artwork_filename) VALUES (?)", {artwork}});
      exec({"UPDATE songs SET song_artwork_id = ? WHERE song_id = ?",
            {db().last_insert_rowid(), id}});
    }
    return id;
  }

  std::mutex lock_;
  std::vector<std::vector<std::string>> mood_requests_;
  std::vector<std::string> playlist_requests_;
};

TEST_F(LibraryRegistrationTest, ReplyGivesIdsUploadRowsAndFollowUps) {
  song("/one.mp3");
  song("/two.mp3", "/art/two.jpg");
  song("/three.mp3");
  song("/four.mp3");
  song("/remote.mp3");
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (1, 'peer')");
  exec("UPDATE songs SET song_server_id = 'remote-srv', song_sp_id = 1 WHERE song_id = 5");

  auto response = std::make_unique<upload_songs_response>();
  // A server id is the service's text: quotes and all.
  response->songs()["1"] = {"srv-'1') OR (1=1", "u1"};
  response->songs()["2"] = {"srv-2", "u2"};
  response->songs()["3"] = {"", "u3"};  // no server id: nothing changes
  response->songs()["4"] = {"srv-4", ""};
  response->songs()["x9"] = {"srv-x", "ux"};    // no row id
  response->songs()["99"] = {"srv-99", "u99"};  // no such song
  response->fingerprint().offset = 20;
  response->fingerprint().length = 30;
  response->fingerprint().full = {"u1", "u2"};
  response->fingerprint().part = {"u4"};
  response->preview().offset = 5;
  response->preview().length = 10;
  response->preview().full = {"u1"};
  keep_posts();
  // The mood map request is the mood manager's, as the core facade wires
  // it.
  scoped_listener<mood_demand_listener> moods(mood_demand_listener::slot(),
                                              mood_manager::instance());
  upload_songs_command command(std::move(response), didDefault);
  command.execute();

  EXPECT_EQ(texts("SELECT song_id || '|' || COALESCE(song_server_id, '-') || '|' || "
                  "COALESCE(song_upload_id, '-') FROM songs WHERE song_sp_id ISNULL "
                  "ORDER BY song_id"),
            (std::vector<std::string>{"1|srv-'1') OR (1=1|u1", "2|srv-2|u2", "3|-|-", "4|srv-4|"}));
  EXPECT_EQ(texts("SELECT su_song_id || ':' || su_type || ':' || su_start_time || '-' || "
                  "su_end_time FROM song_uploads ORDER BY su_song_id, su_type"),
            (std::vector<std::string>{"1:0:20-50", "1:1:5-15", "2:0:20-50"}));
  // The player fingerprints exactly the songs with a fingerprint row.
  for (std::int64_t id : {1, 2}) EXPECT_TRUE(has_fingerprint_upload(db(), id)) << id;
  for (std::int64_t id : {3, 4, 5}) EXPECT_FALSE(has_fingerprint_upload(db(), id)) << id;
  // The songs of the reply without an artwork, by their bound server ids.
  EXPECT_EQ(command.artwork_requests(), (std::vector<std::string>{"srv-'1') OR (1=1", "srv-4"}));
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(mood_requests_.size(), 1u);
  std::vector<std::string> asked = mood_requests_[0];
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"srv-'1') OR (1=1", "srv-2", "srv-4"}))
      << "every local song the service knows";
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(LibraryRegistrationTest, PlaylistsMarkedForUploadAreSentInSongOrder) {
  const std::int64_t a = song("/a.mp3");
  const std::int64_t b = song("/b.mp3");
  exec({"UPDATE songs SET song_server_id = 'srv-a' WHERE song_id = ?", {a}});
  exec("INSERT INTO playlists (playlist_name, playlist_flags) VALUES ('Marked', 8)");
  const std::int64_t marked = db().last_insert_rowid();
  exec("INSERT INTO playlists (playlist_name, playlist_flags) VALUES ('Empty', 9)");
  exec("INSERT INTO playlists (playlist_name, playlist_flags) VALUES ('Local', 0)");
  exec(
      {"INSERT INTO playlist_songs (pls_playlist_id, pls_song_id, pls_song_order) "
       "VALUES (?, ?, 0), (?, ?, 1)",
       {marked, b, marked, a}});
  keep_posts();
  upload_playlists_command(didDefault).execute();
  exec("UPDATE playlists SET playlist_flags = 0");
  upload_playlists_command(didDefault).execute();  // nothing marked: nothing sent

  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(playlist_requests_.size(), 1u);
  const std::string& sent = playlist_requests_[0];
  EXPECT_NE(sent.find(R"("playlists":[{"name":"Marked","songs":["","srv-a"]},)"
                      R"({"name":"Empty","songs":[]}])"),
            std::string::npos)
      << sent;
}

// The reply handler takes a response over; failures are logged, and a batch
// that keeps failing (it is retried and holds the pass) says so once.
TEST_F(LibraryRegistrationTest, UploadReplyHandlerTakesTheResponseOrLogs) {
  std::atomic<int> commands{0};
  async_queue::instance().set_post_observer([&](const command& c) {
    if (dynamic_cast<const upload_songs_command*>(&c) != nullptr) ++commands;
  });
  auto* response = new upload_songs_response;
  bool keep = true;
  on_upload_songs(response, nullptr, keep);
  EXPECT_FALSE(keep) << "the command owns it";
  EXPECT_EQ(commands, 1);
  async_queue::instance().stop();  // runs it, which deletes the response
  async_queue::instance().set_post_observer({});

  enable_error_log();
  ::testing::internal::CaptureStderr();
  json_error error;
  picojson::value reply;
  picojson::parse(reply, R"({"id":3,"error":{"code":5,"message":"bad"}})");
  error.from_json(reply.get<picojson::object>());
  on_upload_songs(nullptr, &error, keep);
  for (int i = 0; i < 4; ++i) on_upload_songs(nullptr, nullptr, keep);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": ERROR: upload_songs: message = bad\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": ERROR: upload_songs internal error\n"), std::string::npos) << err;
  const std::string hold = "upload_songs: a batch keeps failing";
  const std::size_t first = err.find(hold);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(hold, first + 1), std::string::npos) << "said once";
}

}  // namespace
}  // namespace core2
