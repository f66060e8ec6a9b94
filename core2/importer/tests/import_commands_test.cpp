#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "core_facade/cleaner.h"
#include "core_facade/core_facade.h"
#include "importer/fill_song_tags.h"
#include "importer/finish_command.h"
#include "importer/importer_manager.h"
#include "importer/insert_songs_command.h"
#include "json_rpc/json_empty_request.h"
#include "music_library/fuzzy_manager.h"
#include "orm/transaction.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/upload_listener.h"
#include "uploads/upload_songs_request.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"
#include "web_client/json_response_registry.h"
#include "web_service.h"

namespace core2 {
namespace {

// Stores given tags the way the tag reader's filler does.
class given_tags final : public fill_song_tags_base {
 public:
  given_tags() : fill_song_tags_base(didDefault) {}
  void fill(song&) override {}
  void fill(song& s, const std::string& artist_name, const std::string& album_name,
            const std::string& genre) {
    orm::dbo& db = dbo_manager::instance().dbo();
    orm::transaction t(db);
    artist ar;
    ar.artist_name = artist_name;
    album al;
    al.album_name = album_name;
    al.album_track_count = 12;
    al.album_disc_count = 2;
    artwork aw;
    store(s, ar, al, aw, genre);
  }
};

song new_song(const std::string& file, const std::string& title) {
  song s;
  s.song_filename = file;
  s.song_title = title;
  s.song_duration = 183000;
  s.song_track = 4;
  s.song_copyright = "(c) " + title;
  s.composer = "Composer of " + title;
  return s;
}

// The current status mask, as its signal last told it.
std::atomic<int> g_status{0};

class ImportCommandsTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The cleaner hears an import's end and the uploads' end, as the core
    // facade wires it.
    importer_manager::instance().set_listener(&cleaner::instance());
    upload_listener::slot().set(&cleaner::instance());
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::recently_added_playlist_name, "Recently Added", false);
    s.set_string(settings_keys::harmovanta_path, dir_.path().string(), false);
    s.set_string(settings_keys::fuzzy_search_directory, (dir_.path() / "search").string(), false);
    s.set_string(settings_keys::fuzzy_search_filename, "fuzzy.dat", false);

    server_ = testing::start_stand_in(testing::service_settings::url);
    ASSERT_TRUE(server_);

    // The reply to "upload_songs" is read as a plain response here; its
    // upload instructions are not this test's business.
    json_response_registry::add(upload_songs_request::type_id,
                                [] { return std::unique_ptr<json_response>(new json_response); });
    core_status::connect([](int mask) { g_status = mask; });
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      std::lock_guard<std::mutex> hold(lock_);
      if (auto* up = dynamic_cast<const upload_songs_request*>(&r)) {
        uploads_.push_back(up->songs());
        upload_tags_.push_back(up->tag());
      } else if (auto* barrier = dynamic_cast<const json_empty_request*>(&r)) {
        barriers_.push_back(barrier->value());
      }
    });
    changes_ = synchronization_manager::instance().connect_library_changed([this] { ++changed_; });
  }

  // The workers end before the process-wide services are destroyed.
  void TearDown() override {
    communication_manager::instance().stop();
    async_queue::instance().stop();
    communication_manager::instance().set_post_observer({});
    changes_.disconnect();
    importer_manager::instance().set_listener(nullptr);
    upload_listener::slot().set(nullptr);
  }

  std::vector<std::vector<upload_song_json_t>> uploads() {
    std::lock_guard<std::mutex> hold(lock_);
    return uploads_;
  }

  // A stored song row as the importer would load it.
  song load(std::int64_t id) {
    std::vector<song> rows;
    EXPECT_TRUE(db().select_list({"SELECT * FROM songs WHERE song_id = ?", {id}}, rows));
    return rows.at(0);
  }

  std::int64_t insert_one(song s, const std::string& artist_name = "",
                          const std::string& album_name = "") {
    if (!artist_name.empty() || !album_name.empty()) tags_.fill(s, artist_name, album_name, "");
    insert_songs_command({s}, import_progress_callback(), didDefault).execute();
    return number("SELECT MAX(song_id) FROM songs");
  }

  std::vector<std::int64_t> recently_added() {
    return numbers(
        "SELECT pls_song_id FROM playlist_songs JOIN playlists ON pls_playlist_id = playlist_id "
        "WHERE playlist_name = 'Recently Added' ORDER BY pls_song_order");
  }

  std::unique_ptr<stand_in::web_service> server_;
  given_tags tags_;
  std::mutex lock_;
  std::vector<std::vector<upload_song_json_t>> uploads_;
  std::vector<int> upload_tags_;
  std::vector<int> barriers_;
  std::atomic<int> changed_{0};
  boost::signals2::connection changes_;
};

// One batch as the directory importer writes it: 3 new songs and 2 changed
// ones, one of which lost its title (the tag reader rejected its file).
class ImportBatchTest : public ImportCommandsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImportBatchTest, WritesUpdatesAndInsertsAndUploadsWhenLoggedIn) {
  const bool logged_in = GetParam();
  const std::int64_t kept = insert_one(new_song("/m/kept.mp3", "Kept"), "Old Artist", "Old");
  const std::int64_t spoilt = insert_one(new_song("/m/spoilt.mp3", "Spoilt"));
  uploads_.clear();
  changed_ = 0;
  core_facade::instance().set_logged_in(logged_in);
  core_status::set(core_status::uploading, false);

  std::vector<song> updates = {load(kept), load(spoilt)};
  updates[0].song_title = "Kept Again";
  updates[0].song_last_modify_date = 99;
  tags_.fill(updates[0], "New Artist", "New Album", "Rock/Pop");
  updates[1].song_title.clear();
  std::vector<song> inserts = {new_song("/m/a.mp3", "Alpha"), new_song("/m/b.mp3", "Beta"),
                               new_song("/m/c.mp3", "Gamma")};
  tags_.fill(inserts[0], "Artist A", "Album A", "Jazz");
  tags_.fill(inserts[2], "Artist A", "Album A", "");
  // Beta has neither artist nor album.

  std::vector<int> progress;
  update_and_insert_songs_command cmd(
      updates, inserts, [&](int p) { progress.push_back(p); }, didDefault);
  EXPECT_EQ(cmd.updates().size(), 1u);  // the untitled row is dropped
  cmd.execute();

  EXPECT_EQ(texts("SELECT song_title FROM songs ORDER BY song_id"),
            (std::vector<std::string>{"Kept Again", "Spoilt", "Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(number({"SELECT song_last_modify_date FROM songs WHERE song_id = ?", {kept}}), 99);
  EXPECT_EQ(progress, std::vector<int>{0});
  EXPECT_EQ(changed_, 1);
  EXPECT_EQ(recently_added(), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(db().is_autocommit());

  const auto sent = uploads();
  if (!logged_in) {
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(g_status & core_status::uploading, 0);
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(upload_tags_, std::vector<int>{didDefault});
  EXPECT_NE(g_status & core_status::uploading, 0);
  const std::vector<upload_song_json_t>& e = sent[0];
  ASSERT_EQ(e.size(), 4u);  // the update first, then the inserts
  EXPECT_EQ(e[0].localId, std::to_string(kept));
  EXPECT_EQ(e[0].artist, "New Artist");
  EXPECT_EQ(e[0].genre, "Pop, Rock");
  EXPECT_EQ(e[1].localId, "3");
  EXPECT_EQ(e[1].title, "Alpha");
  EXPECT_EQ(e[1].artist, "Artist A");
  EXPECT_EQ(e[1].composer, "Composer of Alpha");
  EXPECT_EQ(e[1].album, "Album A");
  EXPECT_EQ(e[1].genre, "Jazz");
  EXPECT_EQ(e[1].duration, 183000);
  EXPECT_EQ(e[1].track, 4);
  EXPECT_EQ(e[1].trackCount, 12);
  EXPECT_EQ(e[1].discCount, 2);
  EXPECT_EQ(e[1].copyright, "(c) Alpha");
  // No artist, album or genre: empty texts and 0 counts.
  EXPECT_EQ(e[2].localId, "4");
  EXPECT_EQ(e[2].artist, "");
  EXPECT_EQ(e[2].album, "");
  EXPECT_EQ(e[2].genre, "");
  EXPECT_EQ(e[2].trackCount, 0);
  EXPECT_EQ(e[2].discCount, 0);
  EXPECT_EQ(e[3].localId, "5");

  // The keys as the service receives them.
  picojson::object o;
  e[1].to_json(o);
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"album", "artist", "composer", "copyright", "discCount",
                                            "duration", "genre", "localId", "title", "track",
                                            "trackCount"}));
}

INSTANTIATE_TEST_SUITE_P(LoggedInOrOut, ImportBatchTest, ::testing::Bool());

TEST_F(ImportCommandsTest, EmptyBatchStillReportsProgressAndChangeButUploadsNothing) {
  core_facade::instance().set_logged_in(true);
  std::vector<int> progress;
  song untitled = new_song("/m/x.mp3", "");
  update_and_insert_songs_command(
      {}, {untitled}, [&](int p) { progress.push_back(p); }, didDefault)
      .execute();
  EXPECT_EQ(progress, std::vector<int>{0});
  EXPECT_EQ(changed_, 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 0);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(g_status & core_status::uploading, 0);
}

// A batch stored in bulk whose set-based step fails stores none of its
// songs, says so, and leaves the library with its triggers.
TEST_F(ImportCommandsTest, ABulkBatchThatCannotBeCompletedStoresNoneOfItsSongs) {
  insert_songs_command::set_bulk_threshold(2);
  const char* const kTriggers = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'";
  const std::int64_t triggers = number(kTriggers);
  // A frozen copy already holding the next song's id makes the copy fail.
  exec("INSERT INTO const_songs (song_id, song_filename) VALUES (1, '/m/stale.mp3')");
  insert_songs_command cmd({new_song("/m/1.mp3", "One"), new_song("/m/2.mp3", "Two")},
                           import_progress_callback(), didDefault);
  cmd.execute();
  EXPECT_EQ(cmd.stored(), 0);
  EXPECT_EQ(cmd.not_stored(), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 0);
  EXPECT_EQ(number(kTriggers), triggers);

  // Without the obstacle the next batch is stored, with its frozen copies.
  exec("DELETE FROM const_songs");
  insert_songs_command again({new_song("/m/1.mp3", "One"), new_song("/m/2.mp3", "Two")},
                             import_progress_callback(), didDefault);
  again.execute();
  EXPECT_EQ(again.stored(), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM const_songs"), 2);
  EXPECT_EQ(number(kTriggers), triggers);
}

TEST_F(ImportCommandsTest, RowsThatAreNotStoredGetNoUploadEntry) {
  core_facade::instance().set_logged_in(true);
  const std::int64_t existing = insert_one(new_song("/m/old.mp3", "Old"));
  uploads_.clear();
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON songs WHEN new.song_title = 'Refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  song gone = load(existing);
  gone.song_id = 999;  // a stale id: no such row any more
  gone.song_title = "Gone";
  song changed = load(existing);
  changed.song_title = "Old Again";
  update_and_insert_songs_command(
      {gone, changed},
      {new_song("/m/1.mp3", "One"), new_song("/m/2.mp3", "Refused"), new_song("/m/3.mp3", "Three")},
      import_progress_callback(), didDefault)
      .execute();

  EXPECT_EQ(texts("SELECT song_title FROM songs ORDER BY song_id"),
            (std::vector<std::string>{"Old Again", "One", "Three"}));
  const std::vector<std::int64_t> ids = numbers("SELECT song_id FROM songs ORDER BY song_id");
  const auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> local_ids;
  for (const upload_song_json_t& e : sent[0]) local_ids.push_back(e.localId);
  std::vector<std::string> expected;
  for (std::int64_t id : ids) expected.push_back(std::to_string(id));
  EXPECT_EQ(local_ids, expected);
}

// A song found again on this machine while its album changed: the counters
// must move it once, not twice.
TEST_F(ImportCommandsTest, SyncPointAndAlbumChangedTogetherAreCountedOnce) {
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (1, 'phone')");
  sync_point phone;
  ASSERT_TRUE(db().select("SELECT * FROM sync_points WHERE sp_name = 'phone'", phone));
  struct row {
    bool from_remote;
  } const cases[] = {{false}, {true}};
  int n = 0;
  for (const row& c : cases) {
    const std::string tag = std::to_string(n++);
    song s = new_song("/m/moved" + tag + ".mp3", "Moved");
    tags_.fill(s, "Artist " + tag, "First " + tag, "");
    if (c.from_remote) s.song_sync_point.set(db(), &phone, true);
    const std::int64_t id = insert_one(s);

    song changed = load(id);
    tags_.fill(changed, "Other " + tag, "Second " + tag, "");
    changed.song_sync_point.set(db(), c.from_remote ? nullptr : &phone, true);
    update_and_insert_songs_command({changed}, {}, import_progress_callback(), didDefault)
        .execute();

    const std::int64_t remote = c.from_remote ? 0 : 1;
    EXPECT_EQ(
        number({"SELECT album_song_count FROM albums WHERE album_name = ?", {"Second " + tag}}), 1);
    EXPECT_EQ(number({"SELECT album_remote_song_count FROM albums WHERE album_name = ?",
                      {"Second " + tag}}),
              remote)
        << tag;
    EXPECT_EQ(number({"SELECT album_remote_song_count FROM albums WHERE album_name = ?",
                      {"First " + tag}}),
              0)
        << tag;
    EXPECT_EQ(number({"SELECT artist_remote_song_count FROM artists WHERE artist_name = ?",
                      {"Other " + tag}}),
              remote)
        << tag;
    EXPECT_EQ(number({"SELECT artist_remote_song_count FROM artists WHERE artist_name = ?",
                      {"Artist " + tag}}),
              0)
        << tag;
  }
}

// A cleaner handler that keeps every song: the clean-up then only removes
// the artworks that no song uses.
class keeps_every_song : public has_to_be_cleaned {
 public:
  bool must_clean(const std::string&) override { return false; }
};

// An import that queued nothing: the cleaner runs at once and nothing is
// sent; with no other import running the status clears and the search
// index is rebuilt.
// Nothing imported: the index stays as it is (an unchanged rescan costs no
// rebuild).
TEST_F(ImportCommandsTest, FinishWithNothingImportedStartsTheCleanerAndKeepsTheIndex) {
  keeps_every_song handler;
  const cleaner::handler_registration handler_registered(handler);
  exec({"INSERT INTO artworks (artwork_filename) VALUES (?)", {dir_.file("unused.jpg")}});
  insert_one(new_song("/m/z.mp3", "Zanzibar Nights"));
  fuzzy_manager& index = fuzzy_manager::instance();
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  const unsigned builds = index.builds_started();

  core_status::set(core_status::importing | core_status::uploading, true);
  synchronization_manager& sync = synchronization_manager::instance();
  // As the import's start does: a blocker left to the pass.
  sync_blocker(sync_blocker::taking::if_allowed).leave_to_pass();
  ASSERT_FALSE(sync.is_sync_allowed());

  std::vector<std::pair<int, int>> done;
  finish_command([&](int a, int b) { done.emplace_back(a, b); }, 0, 7, didDefault).execute();

  EXPECT_EQ(done, (std::vector<std::pair<int, int>>{{0, 7}}));
  EXPECT_EQ(g_status & (core_status::importing | core_status::uploading), 0);
  EXPECT_TRUE(barriers_.empty());
  EXPECT_TRUE(uploads().empty());
  testing::wait_until([] { return cleaner::instance().is_idle(); }, std::chrono::seconds(10));
  ASSERT_TRUE(cleaner::instance().is_idle());
  EXPECT_EQ(number("SELECT COUNT(*) FROM artworks"), 0);  // the cleaner ran
  EXPECT_TRUE(sync.is_sync_allowed());
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  EXPECT_EQ(index.builds_started(), builds);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1);
}

TEST_F(ImportCommandsTest, FinishWhileAnotherImportRunsKeepsTheImportingStatus) {
  fuzzy_manager& index = fuzzy_manager::instance();
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  const unsigned builds = index.builds_started();
  // Two imports run; this is the end of one of them.
  importer_manager::instance().add_to_count(2);
  core_status::set(core_status::importing, true);
  finish_command(import_done_callback(), 0, 0, didDefault).execute();
  EXPECT_NE(g_status & core_status::importing, 0);
  EXPECT_EQ(index.builds_started(), builds);
  EXPECT_EQ(settings_store::instance().get_int(settings_keys::importers_count, 0), 1);
}

// With songs imported the uploads are closed by the empty request, which
// the communication worker reaches only after the batch uploads before it;
// its final command clears the uploading status and, through the cleaner,
// gives the import's sync blocker back.
// Two imports end: the first queued songs, the last nothing. The index is
// rebuilt once, when the last ends.
TEST_F(ImportCommandsTest, LastFinishRebuildsTheIndexWhenAnyImportQueuedSongs) {
  fuzzy_manager& index = fuzzy_manager::instance();
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  const unsigned builds = index.builds_started();
  importer_manager::instance().add_to_count(2);
  finish_command(import_done_callback(), 2, 2, didDefault).execute();
  EXPECT_EQ(index.builds_started(), builds);
  finish_command(import_done_callback(), 0, 5, didDefault).execute();
  EXPECT_EQ(index.builds_started(), builds + 1);
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  finish_command(import_done_callback(), 0, 5, didDefault).execute();
  EXPECT_EQ(index.builds_started(), builds + 1);
}

TEST_F(ImportCommandsTest, FinishAfterUploadsClosesThemBehindTheBatchUploads) {
  core_facade::instance().set_logged_in(true);
  settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
  // Each upload takes a while, so the later ones still wait in the queue
  // when the empty request arrives.
  stand_in::scripted_reply slow;
  slow.path = "/service.php";
  slow.pass_through = true;
  slow.delay_ms = 150;
  slow.times = 0;
  ASSERT_TRUE(server_->script(slow));

  synchronization_manager& sync = synchronization_manager::instance();
  sync_blocker(sync_blocker::taking::if_allowed).leave_to_pass();  // the import's pass

  for (int i = 0; i < 3; ++i)
    insert_songs_command(
        {new_song("/m/" + std::to_string(i) + ".mp3", "Song " + std::to_string(i))},
        import_progress_callback(), didDefault)
        .execute();
  ASSERT_EQ(uploads().size(), 3u);
  ASSERT_NE(g_status & core_status::uploading, 0);
  // Watched from here on, while the uploading bit is set: the first mask
  // without it is the close.
  std::atomic<int> uploads_seen_at_close{-1};
  auto close_watch = core_status::connect([&](int mask) {
    if ((mask & core_status::uploading) == 0 && uploads_seen_at_close < 0)
      uploads_seen_at_close = static_cast<int>(server_->requests().size());
  });

  finish_command(import_done_callback(), 3, 3, didDefault).execute();
  EXPECT_EQ(barriers_, std::vector<int>{3});

  // The watch is told after the fixture's own slot has stored the mask, so
  // it is the watch's count that says the status has been cleared.
  ASSERT_TRUE(
      testing::wait_until([&] { return uploads_seen_at_close >= 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(g_status & core_status::uploading, 0);
  EXPECT_EQ(uploads_seen_at_close, 3) << server_->requests().size();
  testing::wait_until([&] { return sync.is_sync_allowed(); }, std::chrono::seconds(5));
  EXPECT_TRUE(sync.is_sync_allowed());
  close_watch.disconnect();
}

}  // namespace
}  // namespace core2
