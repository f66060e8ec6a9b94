#include "artworks/artwork_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "artworks/download_artwork_request.h"
#include "artworks/get_missing_artworks_command.h"
#include "artworks/get_now_playing_artwork_command.h"
#include "artworks/get_remote_artworks_command.h"
#include "artworks/tests/artwork_fixture.h"
#include "async_queue/async_queue.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/http_client.h"
#include "web_lookups/artwork_requests.h"

namespace core2 {
namespace {

using ArtworkManagerTest = testing::artwork_fixture;
using testing::wait_until;

// Binary mode keeps the bytes as they were served. A file that cannot be opened reads as an empty
// string, so a comparison with the expected bytes fails instead of throwing.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The song lists of the "get_artwork" look-ups posted to the communication
// manager, seen as they are posted.
class posted_lookups {
 public:
  // The observer captures `this`, so the destructor has to replace it before the members go. The
  // cast is expected to match the high-priority look-up as well: the now-playing test counts its
  // urgent request through this class.
  posted_lookups() {
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      if (auto* lookup = dynamic_cast<const get_artwork_request*>(&r)) {
        std::lock_guard<std::mutex> guard(_lock);
        _songs.push_back(lookup->songs());
      }
    });
  }
  ~posted_lookups() { communication_manager::instance().set_post_observer({}); }

  // Returns a copy made under the lock, so a test can compare it while further requests are being
  // posted.
  std::vector<std::vector<std::string>> songs() {
    std::lock_guard<std::mutex> guard(_lock);
    return _songs;
  }

 private:
  std::mutex _lock;
  std::vector<std::vector<std::string>> _songs;
};

// Holds the plain communication worker up with a slow look-up, so what is
// posted after it waits in its queue for half a second.
void hold_plain_worker(stand_in::web_service& server) {
  // The delayed reply is passed through to the normal service answer, so the look-up for "held" is
  // slow but still succeeds. The helper returns void because the ASSERT_ macros need that.
  stand_in::scripted_reply slow;
  slow.path = "/service.php";
  slow.pass_through = true;
  slow.delay_ms = 500;
  ASSERT_TRUE(server.script(slow));
  // Counted before the flush, so the wait below ends when this very look-up has reached the
  // service. From then on the worker is busy with it, and what the test posts next has to queue.
  const std::size_t before = server.requests().size();
  artwork_manager::instance().queue_artwork_request("held");
  artwork_manager::instance().flush_artwork_requests(didDefault);
  ASSERT_TRUE(server.wait_for_requests(before + 1, std::chrono::milliseconds(10000)));
}

TEST_F(ArtworkManagerTest, HundredQueuedIdsMakeOneLookupInByteOrderAndNeverAgain) {
  std::vector<std::string> ids;
  // 7 and 100 share no factor, so i * 7 % 100 gives each number from 0 to 99 once and the ids are
  // distinct: B0, a7, B14, a21 and so on. In byte order "B" (0x42) sorts before "a" (0x61), and
  // "B14" before "B2", so a case-blind or numeric sort would not match.
  for (int i = 0; i < 100; ++i) ids.push_back((i % 2 ? "a" : "B") + std::to_string(i * 7 % 100));
  std::vector<std::string> in_byte_order = ids;
  std::sort(in_byte_order.begin(), in_byte_order.end());
  ASSERT_NE(ids, in_byte_order);

  posted_lookups posted;
  artwork_manager& manager = artwork_manager::instance();
  // Ninety-nine ids only fill the batch. The hundredth posts it without a flush, and the batch is
  // already empty when queue_artwork_request returns.
  for (int i = 0; i < 99; ++i) manager.queue_artwork_request(ids[i]);
  EXPECT_EQ(manager.pending_batch_size(), 99u);
  EXPECT_TRUE(posted.songs().empty());
  manager.queue_artwork_request(ids[99]);
  EXPECT_EQ(manager.pending_batch_size(), 0u);
  ASSERT_TRUE(wait_until([&] { return artwork_calls().size() == 1; }));
  EXPECT_EQ(artwork_calls()[0].first, get_artwork_request::type_id);
  EXPECT_EQ(artwork_calls()[0].second, in_byte_order);

  // Asked ids are not asked again, queued or flushed.
  for (const std::string& id : ids) manager.queue_artwork_request(id);
  // Nothing is left in the batch, so the flush has to post nothing. The check looks at posted
  // requests, not at those the service has received, so a wrong second look-up would show without
  // waiting for it.
  manager.flush_artwork_requests(didDefault);
  EXPECT_EQ(posted.songs().size(), 1u);
  EXPECT_EQ(manager.pending_batch_size(), 0u);
}

TEST_F(ArtworkManagerTest, MissingAndRemoteArtworkCommandsAskInRunsOfHundred) {
  // The ids m1000 to m1249 make 250 songs, asked as 100, 100 and 50. The UPDATE below gives the
  // first 30 a sync point by song_id, which counts on the ids starting at 1, so these songs must
  // be added before the others.
  for (int i = 0; i < 250; ++i) add_song_with_server_id("m" + std::to_string(1000 + i));
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (1, 'phone')");
  exec("UPDATE songs SET song_sp_id = (SELECT sp_id FROM sync_points) WHERE song_id <= 30");
  // Neither a song with an artwork nor one without a server id is asked.
  exec("INSERT INTO artworks (artwork_filename) VALUES ('/a/known.jpg')");
  exec({"UPDATE songs SET song_artwork_id = 1 WHERE song_id = ?",
        {add_song_with_server_id("has-art")}});
  exec({"UPDATE songs SET song_server_id = NULL WHERE song_id = ?",
        {add_song_with_server_id("none")}});

  struct lookup_case {
    discardable_command* command;
    std::vector<std::size_t> sizes;
  } const cases[] = {{new get_missing_artworks_command(), {100, 100, 50}},
                     {new get_remote_artworks_command(), {30}}};
  for (const lookup_case& c : cases) {
    // Forgets the look-ups of the previous command, so that the counts belong to this one. The 30
    // ids of the second case were already asked in the first and are still expected again.
    server_->clear_requests();
    async_queue::instance().add_discardable(c.command);
    ASSERT_TRUE(wait_until([&] { return artwork_calls().size() == c.sizes.size(); }));
    std::vector<std::size_t> sizes;
    // A set, so an id asked in two runs would be counted once: sizes adding up to 250 together
    // with 250 distinct ids prove that the runs do not overlap.
    std::set<std::string> asked;
    for (const auto& call : artwork_calls()) {
      EXPECT_EQ(call.first, get_artwork_request::type_id);
      sizes.push_back(call.second.size());
      asked.insert(call.second.begin(), call.second.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(asked.size(), c.sizes.size() == 1 ? 30u : 250u);
    // The empty string is looked for as well, because a NULL server id read as text could slip
    // into a look-up in that form.
    EXPECT_EQ(asked.count("has-art") + asked.count("none") + asked.count(""), 0u);
  }
}

TEST_F(ArtworkManagerTest, GroupSharingAnImageGetsOneFileAndOneRowWhileTheStatusBitIsOn) {
  // All three ids list the same image, so the reply can be served by a single download. "other" is
  // a library song that the service has no artwork for and that is never queued; it must stay
  // without one.
  seed({{"cover1.jpg", "image/jpeg", "JPEG-1"}},
       {{"g1", {"cover1.jpg"}}, {"g2", {"cover1.jpg"}}, {"g3", {"cover1.jpg"}}});
  for (const char* id : {"g1", "g2", "g3"}) add_song_with_server_id(id);
  add_song_with_server_id("other");

  std::mutex lock;
  std::vector<int> masks;
  // Masks are collected as they change, because the downloading bit may go on and off again
  // between two polls of the test thread.
  auto connection = core_status::connect([&](int mask) {
    std::lock_guard<std::mutex> guard(lock);
    masks.push_back(mask);
  });
  artwork_manager& manager = artwork_manager::instance();
  for (const char* id : {"g3", "g1", "g2"}) manager.queue_artwork_request(id);
  manager.flush_artwork_requests(didDefault);

  ASSERT_TRUE(wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_artwork_id NOTNULL") == 3; }));
  // The rows are written before the download object is gone and the bit is cleared, so waiting for
  // the rows alone would be too early. The last mask decides: an earlier one may still have the
  // bit on.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return download_artwork_request::live_count() == 0 && !masks.empty() &&
           (masks.back() & core_status::artwork_downloading) == 0;
  }));
  connection.disconnect();
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(std::any_of(masks.begin(), masks.end(),
                            [](int m) { return (m & core_status::artwork_downloading) != 0; }));
  }
  const std::vector<std::string> files = art_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(is_artwork_name(files[0], ".jpg")) << files[0];
  EXPECT_EQ(file_text(art_dir_ + "/" + files[0]), "JPEG-1");
  EXPECT_EQ(texts("SELECT artwork_filename FROM artworks"),
            std::vector<std::string>{art_dir_ + "/" + files[0]});
  // The join also checks the stored counter: the artwork row must say 3, the number of songs that
  // point to it, and "other" must not be among them.
  EXPECT_EQ(texts("SELECT song_server_id FROM songs JOIN artworks ON song_artwork_id = "
                  "artwork_id WHERE artwork_song_count = 3 ORDER BY song_server_id"),
            (std::vector<std::string>{"g1", "g2", "g3"}));
  EXPECT_EQ(requests_of("/art/cover1.jpg"), 1u);
  for (const char* id : {"g1", "g2", "g3"}) EXPECT_FALSE(manager.is_artwork_pending(id)) << id;
}

TEST_F(ArtworkManagerTest, WrongTypesAndInvalidImagesAreSkippedAndQuotedIdsAssigned) {
  // In each list the refused candidate comes where the download must pass over it: page.html by
  // its type, bad.png by its content, huge.png by its size. shout.png is good although its type is
  // in capitals, so types have to be compared without regard to case.
  seed({{"page.html", "text/html", "<html></html>"},
        {"shout.png", "IMAGE/PNG", "PNG-1"},
        {"bad.png", "image/png", std::string(testing::kNotAnImage) + " at all"},
        {"fine.gif", "image/gif", "GIF-1"},
        {"huge.png", "image/png", "HUGE"},
        {"small.jpg", "image/jpeg", "JPG-1"}},
       {{"it's-1", {"page.html", "shout.png"}},
        {"q2", {"bad.png", "fine.gif"}},
        {"q3", {"huge.png", "small.jpg"}}});
  // An image beyond the HTTP client's limit.
  stand_in::scripted_reply huge;
  huge.path = "/art/huge.png";
  huge.content_type = std::string("image/png");
  // One byte over the limit is the smallest body that must be refused. The scripted reply answers
  // for this path in place of the seeded "HUGE" bytes.
  huge.filler_bytes = http_client::max_get_bytes + 1;
  ASSERT_TRUE(server_->script(huge));
  for (const char* id : {"it's-1", "q2", "q3"}) add_song_with_server_id(id);

  artwork_manager& manager = artwork_manager::instance();
  for (const char* id : {"it's-1", "q2", "q3"}) manager.queue_artwork_request(id);
  manager.flush_artwork_requests(didDefault);
  ASSERT_TRUE(wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_artwork_id NOTNULL") == 3; },
      std::chrono::milliseconds(20000)));

  // One prepared statement serves all the cases. SQLite refuses new bindings on a statement that
  // has been stepped and not reset, so the statement_reset in the loop must run at the end of each
  // pass. Binding the id also lets "it's-1" through without quoting.
  orm::sqlite3stmt path_of(db().db(),
                           "SELECT artwork_filename FROM songs JOIN artworks ON song_artwork_id = "
                           "artwork_id WHERE song_server_id = ?");
  struct assigned {
    const char* id;
    const char* extension;
    const char* bytes;
  } const cases[] = {{"it's-1", ".png", "PNG-1"}, {"q2", ".gif", "GIF-1"}, {"q3", ".jpg", "JPG-1"}};
  for (const assigned& c : cases) {
    orm::statement_reset after_use(path_of);
    path_of.bind_string(1, c.id);
    ASSERT_EQ(path_of.step(), SQLITE_ROW) << c.id;
    const std::string path = path_of.column_text(0);
    EXPECT_EQ(file_text(path), c.bytes) << c.id;
    EXPECT_TRUE(is_artwork_name(boost::filesystem::path(path).filename().string(), c.extension))
        << path;
  }
  // The invalid image was deleted, the html page and the huge image never
  // written; the invalid one never carried an artwork name.
  EXPECT_EQ(art_files().size(), 3u);
  // A refused candidate is fetched once and not tried again.
  for (const char* path : {"/art/page.html", "/art/bad.png", "/art/huge.png"})
    EXPECT_EQ(requests_of(path), 1u) << path;
  std::lock_guard<std::mutex> guard(checked_->lock);
  // Four files came to the image check: the three good ones and bad.png. The html page and the
  // huge image were turned down before that, so they do not appear here.
  ASSERT_EQ(checked_->files.size(), 4u);
  for (const auto& checked : checked_->files) {
    if (checked.second) continue;
    // The prefix ".artwork-" is 9 characters long. A refused file still carries this temporary
    // name, so a file with a proper artwork name has passed the check.
    EXPECT_EQ(checked.first.compare(0, 9, ".artwork-"), 0) << checked.first;
    EXPECT_FALSE(is_artwork_name(checked.first, ".png")) << checked.first;
  }
  EXPECT_EQ(std::count_if(checked_->files.begin(), checked_->files.end(),
                          [](const std::pair<std::string, bool>& c) { return !c.second; }),
            1);
}

using report = std::tuple<int, int, std::string, std::string>;

// Records the editor signal; `on_report` runs on the emitting thread.
class editor_reports {
 public:
  // The slot copies the url and the path out of `info`, which is only a reference, and uses
  // `this`, so the object must stay where it is while connected.
  explicit editor_reports(std::function<void(int, int)> on_report = nullptr)
      : _on_report(std::move(on_report)) {
    _connection = artwork_manager::instance().connect_editor(
        [this](int count, int key, const artwork_info_t& info) {
          {
            // The inner block releases the lock before _on_report runs. The callback can therefore
            // call reports() or go back into the manager without this mutex held, and it finds its
            // own report already recorded.
            std::lock_guard<std::mutex> guard(_lock);
            _reports.emplace_back(count, key, info.url, info.file_path);
          }
          if (_on_report) _on_report(count, key);
        });
  }
  // Disconnected first, while the members that the slot writes to still exist.
  ~editor_reports() { _connection.disconnect(); }

  std::vector<report> reports() {
    std::lock_guard<std::mutex> guard(_lock);
    return _reports;
  }

 private:
  std::function<void(int, int)> _on_report;
  std::mutex _lock;
  std::vector<report> _reports;
  boost::signals2::connection _connection;
};

TEST_F(ArtworkManagerTest, EditorGetsEveryValidCandidateInOrderAndThenTheEnd) {
  seed({{"c1.png", "image/png", "C-1"},
        {"c2.png", "image/png", std::string(testing::kNotAnImage)},
        {"c3.jpg", "image/jpeg", "C-3"}},
       {{"e1", {"c1.png", "c2.png", "c3.jpg"}}});
  editor_reports seen;
  artwork_manager& manager = artwork_manager::instance();
  manager.request_artwork_choices({"e1"}, 7);
  EXPECT_TRUE(manager.has_choice(7));
  ASSERT_TRUE(wait_until([&] { return seen.reports().size() == 3; }));
  const std::vector<report> reports = seen.reports();
  // The count numbers the valid candidates, not the positions in the list: c2.png is refused, so
  // c3.jpg arrives as 2, not 3. The count 0 with empty strings then marks the end for key 7.
  EXPECT_EQ(std::get<0>(reports[0]), 1);
  EXPECT_EQ(std::get<2>(reports[0]), server_->url("/art/c1.png"));
  EXPECT_EQ(file_text(std::get<3>(reports[0])), "C-1");
  EXPECT_EQ(std::get<0>(reports[1]), 2);
  EXPECT_EQ(std::get<2>(reports[1]), server_->url("/art/c3.jpg"));
  EXPECT_EQ(file_text(std::get<3>(reports[1])), "C-3");
  EXPECT_EQ(reports[2], report(0, 7, "", ""));
  for (const report& r : reports) EXPECT_EQ(std::get<1>(r), 7);
  EXPECT_EQ(art_files().size(), 2u);  // the invalid one was deleted
  // The key is dropped with the end of the list, so the same number can stand for a later request.
  EXPECT_FALSE(manager.has_choice(7));
  // The editor route leaves the song pending state alone.
  EXPECT_FALSE(manager.is_artwork_pending("e1"));
}

TEST_F(ArtworkManagerTest, CancelledEditorRequestStopsReportingAndDeletesLaterFiles) {
  seed({{"d1.png", "image/png", "D-1"}, {"d2.png", "image/png", "D-2"}},
       {{"e2", {"d1.png", "d2.png"}}});
  artwork_manager& manager = artwork_manager::instance();
  // The editor closes as soon as the first candidate arrives.
  editor_reports seen([&](int count, int key) {
    if (count == 1) manager.cancel_artwork_choices(key);
  });
  manager.request_artwork_choices({"e2"}, 8);
  // No end report follows a cancel, so the test waits for the key to go instead of waiting for a
  // report.
  ASSERT_TRUE(wait_until([&] { return !manager.has_choice(8); }));
  const std::vector<report> reports = seen.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(std::get<0>(reports[0]), 1);
  // The cancel does not stop the download that is under way: d2.png is still fetched, but its file
  // is deleted and only the one already reported stays on disk.
  EXPECT_EQ(requests_of("/art/d2.png"), 1u);
  EXPECT_EQ(art_files(), std::vector<std::string>{
                             boost::filesystem::path(std::get<3>(reports[0])).filename().string()});

  // Cancelled before the look-up answers: the answer is dropped.
  stand_in::scripted_reply slow;
  slow.path = "/service.php";
  slow.pass_through = true;
  slow.delay_ms = 300;
  ASSERT_TRUE(server_->script(slow));
  manager.request_artwork_choices({"e2"}, 5);
  manager.cancel_artwork_choices(5);
  // A cancel marks the request but leaves the key in place until the late answer has been handled.
  // The 300 ms delay makes sure that this state can be seen.
  EXPECT_TRUE(manager.has_choice(5));
  ASSERT_TRUE(wait_until([&] { return !manager.has_choice(5); }));
  // Both counts are still those of the first half: the dropped answer brought neither a report,
  // not even an end, nor another download of d1.png.
  EXPECT_EQ(seen.reports().size(), 1u);
  EXPECT_EQ(requests_of("/art/d1.png"), 1u);
}

TEST_F(ArtworkManagerTest, FailedEditorLookupsReportTheirCodeWithoutAKey) {
  editor_reports seen;
  artwork_manager& manager = artwork_manager::instance();
  stand_in::scripted_failure refused;
  refused.method = "get_artwork";
  refused.code = 5;
  refused.message = "refused";
  ASSERT_TRUE(server_->fail(refused));
  stand_in::scripted_reply dropped;
  dropped.path = "/service.php";
  dropped.drop = true;
  // Key 3 meets a refusal by the service, key 4 a connection that closes without a reply. The
  // service's own code 5 is not handed on: a refusal is reported as -1 and the lost reply as -6.
  struct failure_case {
    int key;
    bool drop;
    int code;
  } const cases[] = {{3, false, -1}, {4, true, -6}};
  for (const failure_case& c : cases) {
    if (c.drop) {
      ASSERT_TRUE(server_->script(dropped));
    }
    // Reports pile up over the cases, so the wait is for one more than there were before this
    // request.
    const std::size_t before = seen.reports().size();
    manager.request_artwork_choices({"e9"}, c.key);
    ASSERT_TRUE(wait_until([&] { return seen.reports().size() == before + 1; }));
    // The second field is -1 in place of a key, so a listener cannot tell from the report which
    // request failed.
    EXPECT_EQ(seen.reports().back(), report(c.code, -1, "", "")) << c.key;
    // The only key outstanding is the one that failed.
    EXPECT_FALSE(manager.has_choice(c.key)) << c.key;
  }
}

TEST_F(ArtworkManagerTest, FailedEditorLookupWithAnotherKeyOutstandingKeepsBothKeys) {
  seed({{"k1.png", "image/png", "K-1"}}, {{"e6", {"k1.png"}}});
  editor_reports seen;
  artwork_manager& manager = artwork_manager::instance();
  // Key 6's look-up is answered late and well; key 7's, run right after it
  // on the same worker, gets no reply while key 6 still waits for its image.
  stand_in::scripted_reply late;
  late.path = "/service.php";
  late.pass_through = true;
  late.delay_ms = 200;
  stand_in::scripted_reply dropped;
  dropped.path = "/service.php";
  dropped.drop = true;
  // Both replies are for the same path and are used in the order they are scripted, so the late
  // one must come first to meet key 6's look-up.
  ASSERT_TRUE(server_->script(late));
  ASSERT_TRUE(server_->script(dropped));
  manager.request_artwork_choices({"e6"}, 6);
  manager.request_artwork_choices({"e7"}, 7);
  ASSERT_TRUE(wait_until([&] { return seen.reports().size() == 3; }));
  const std::vector<report> reports = seen.reports();
  // The failure comes first although key 7 was asked second, because key 6 has only its look-up
  // answered by then and still has to fetch k1.png.
  EXPECT_EQ(reports[0], report(-6, -1, "", ""));
  EXPECT_EQ(std::get<0>(reports[1]), 1);
  EXPECT_EQ(std::get<1>(reports[1]), 6);
  EXPECT_EQ(reports[2], report(0, 6, "", ""));
  // Two keys were outstanding when the failure came: neither was dropped
  // then; key 6 went when its download ended, key 7 stays.
  EXPECT_FALSE(manager.has_choice(6));
  EXPECT_TRUE(manager.has_choice(7));
}

TEST_F(ArtworkManagerTest, NowPlayingTargetAssignedThroughABackgroundBatchGetsItsCallback) {
  seed({{"bg.jpg", "image/jpeg", "BG"}}, {{"bg-1", {"bg.jpg"}}});
  const std::int64_t song = add_song_with_server_id("bg-1");
  std::mutex lock;
  std::vector<std::tuple<int, std::int64_t, std::string>> results;
  artwork_manager& manager = artwork_manager::instance();
  // Set before the id is queued, so the target is known when the assignment happens. Setting it
  // asks nothing by itself, as the single plain look-up checked at the end shows.
  manager.set_now_playing_callback("bg-1",
                                   [&](int result, std::int64_t id, const std::string& path) {
                                     std::lock_guard<std::mutex> guard(lock);
                                     results.emplace_back(result, id, path);
                                   });
  manager.queue_artwork_request("bg-1");
  manager.flush_artwork_requests(didDefault);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return results.size() == 1;
  }));
  EXPECT_EQ(std::get<0>(results[0]), 0);
  EXPECT_EQ(std::get<1>(results[0]), song);
  EXPECT_EQ(file_text(std::get<2>(results[0])), "BG");
  // The target is cleared once its callback has run, so a later assignment does not call it again.
  EXPECT_EQ(manager.now_playing_target(), "");
  ASSERT_EQ(artwork_calls().size(), 1u);
  EXPECT_EQ(artwork_calls()[0].first, get_artwork_request::type_id) << "no urgent look-up";
}

TEST_F(ArtworkManagerTest, NowPlayingArtworkKnownAtOnceUnknownAfterOneUrgentLookup) {
  seed({{"np.jpg", "image/jpeg", "NP"}}, {{"np-1", {"np.jpg"}}});
  const std::int64_t known = add_song_with_server_id("known-1");
  // The first row of an empty table gets id 1, which the UPDATE below relies on. The test creates
  // no file at this path: the command answers with the stored name.
  exec("INSERT INTO artworks (artwork_filename) VALUES ('/art/known.jpg')");
  exec({"UPDATE songs SET song_artwork_id = 1 WHERE song_id = ?", {known}});
  const std::int64_t unknown = add_song_with_server_id("np-1");

  std::mutex lock;
  std::vector<std::tuple<int, std::int64_t, std::string>> results;
  auto done = [&](int result, std::int64_t song, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    results.emplace_back(result, song, path);
  };
  auto count = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return results.size();
  };
  async_queue::instance().add_discardable(new get_now_playing_artwork_command(known, done));
  ASSERT_TRUE(wait_until([&] { return count() == 1; }));
  EXPECT_EQ(results[0], std::make_tuple(0, known, std::string("/art/known.jpg")));
  EXPECT_TRUE(server_->requests().empty());

  // The urgent look-up is answered late, so that a second urgent demand
  // meets the song still pending.
  stand_in::scripted_reply late;
  late.path = "/service.php";
  late.pass_through = true;
  late.delay_ms = 300;
  ASSERT_TRUE(server_->script(late));
  posted_lookups posted;
  async_queue::instance().add_discardable(new get_now_playing_artwork_command(unknown, done));
  // Waits for the post, not for the answer, so that the second demand falls into the 300 ms in
  // which np-1 is still pending.
  ASSERT_TRUE(wait_until([&] { return posted.songs().size() == 1; }));
  song row;
  row.song_server_id = "np-1";
  // A row with just the server id filled in is enough for fetch_artwork here.
  artwork_manager::instance().fetch_artwork(row, didDefault);
  EXPECT_EQ(posted.songs().size(), 1u) << "fetched once while pending";

  ASSERT_TRUE(wait_until([&] { return count() == 2; }));
  EXPECT_EQ(std::get<0>(results[1]), 0);
  EXPECT_EQ(std::get<1>(results[1]), unknown);
  EXPECT_EQ(file_text(std::get<2>(results[1])), "NP");
  const auto calls = artwork_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, get_artwork_high_priority_request::type_id);
  EXPECT_EQ(calls[0].second, std::vector<std::string>{"np-1"});
  EXPECT_EQ(artwork_manager::instance().now_playing_target(), "");
  // Assigned: no longer pending (the now-playing command finds the artwork
  // in the library from now on).
  EXPECT_FALSE(artwork_manager::instance().is_artwork_pending("np-1"));

  // Fetched once: the artwork is the song's now, so the next demand is
  // answered from the library and asks nothing (what is posted is seen as
  // it is posted, not when it reaches the service).
  async_queue::instance().add_discardable(new get_now_playing_artwork_command(unknown, done));
  ASSERT_TRUE(wait_until([&] { return count() == 3; }));
  EXPECT_EQ(results[2], std::make_tuple(0, unknown, std::get<2>(results[1])));
  EXPECT_EQ(posted.songs(), std::vector<std::vector<std::string>>{{"np-1"}});
}

TEST_F(ArtworkManagerTest, UrgentFetchTakesOverAQueuedDownloadOrTheBatchedId) {
  seed({{"x.png", "image/png", "X"}}, {{"x1", {"x.png"}}, {"y1", {"x.png"}}});
  add_song_with_server_id("x1");
  add_song_with_server_id("y1");
  std::mutex lock;
  std::vector<std::pair<int, std::vector<std::string>>> downloads;  // (priority, urls)
  std::vector<std::pair<int, std::vector<std::string>>> lookups;    // (priority, songs)
  // Two independent casts, since the vectors keep downloads and look-ups apart. The observer is
  // set before the worker is held, so the look-up for "held" is the first entry in `lookups`.
  communication_manager::instance().set_post_observer([&](const comm_request& r) {
    std::lock_guard<std::mutex> guard(lock);
    if (auto* d = dynamic_cast<const download_artwork_request*>(&r))
      downloads.emplace_back(d->priority(), d->urls());
    if (auto* l = dynamic_cast<const get_artwork_request*>(&r))
      lookups.emplace_back(l->priority(), l->songs());
  });

  // The background download made from this reply waits in the queue.
  hold_plain_worker(*server_);
  artwork_manager& manager = artwork_manager::instance();
  get_artwork_response reply;
  // A hand-made reply given straight to the callback, so x1 has its urls without a look-up. The
  // download it makes has priority 0 and cannot start while the worker is held.
  reply.artworks().push_back({{"x1"}, {{server_->url("/art/x.png"), 300, 300}}});
  bool keep = true;
  manager.get_artwork_callback(&reply, nullptr, keep);
  EXPECT_TRUE(manager.is_artwork_pending("x1"));

  song row;
  row.song_server_id = "x1";
  // The urls are known already, so the urgent fetch posts a second download with priority 50 for
  // the same urls and asks no look-up: x1 is absent from `lookups`. This has to happen within the
  // half second that the worker is held.
  manager.fetch_artwork(row, didDefault);
  EXPECT_TRUE(manager.is_urgent("x1"));
  // An id still in the batch leaves it and is asked alone.
  manager.queue_artwork_request("y1");
  EXPECT_EQ(manager.pending_batch_size(), 1u);
  row.song_server_id = "y1";
  manager.fetch_artwork(row, didDefault);
  EXPECT_EQ(manager.pending_batch_size(), 0u);

  ASSERT_TRUE(wait_until(
      [&] { return number("SELECT COUNT(*) FROM songs WHERE song_artwork_id NOTNULL") == 2; }));
  ASSERT_TRUE(wait_until([&] { return download_artwork_request::live_count() == 0; }));
  // The observer is removed before the lock is taken, because it takes the same mutex and refers
  // to locals of this test.
  communication_manager::instance().set_post_observer({});
  std::lock_guard<std::mutex> guard(lock);
  const std::vector<std::string> x_urls{server_->url("/art/x.png")};
  // Only the first two downloads have a fixed place: x1's background one and its urgent copy. The
  // one for y1 follows once its own look-up has been answered.
  ASSERT_GE(downloads.size(), 2u);
  EXPECT_EQ(downloads[0], std::make_pair(0, x_urls));
  EXPECT_EQ(downloads[1], std::make_pair(50, x_urls));
  EXPECT_EQ(lookups,
            (std::vector<std::pair<int, std::vector<std::string>>>{{0, {"held"}}, {1050, {"y1"}}}));
  // The switched-off download fetched nothing: x.png went once to x1's
  // urgent copy and once to y1's own download.
  EXPECT_EQ(requests_of("/art/x.png"), 2u);
}

TEST_F(ArtworkManagerTest, DownloadsWithoutUrlsOrPendingSongsReportAndFetchNothing) {
  seed({{"z.png", "image/png", "Z"}}, {});
  std::mutex lock;
  std::vector<std::pair<int, songs_artworks_t>> identified;
  auto connection = artwork_manager::instance().connect_identify(
      [&](int result, int tag, const songs_artworks_t& list) {
        std::lock_guard<std::mutex> guard(lock);
        // Packs both numbers into one: result 0 with tag 3 gives 3, whereas a result of -1 would
        // give -97.
        identified.emplace_back(result * 100 + tag, list);
      });
  hold_plain_worker(*server_);
  artwork_manager& manager = artwork_manager::instance();
  get_artwork_response reply;
  reply.set_tag(3);
  // Two entries that must not lead to a fetch: one has no urls at all, the other has one but its
  // song stops being pending before the download gets its turn.
  reply.artworks().push_back({{"no-urls"}, {}});
  reply.artworks().push_back({{"assigned"}, {{server_->url("/art/z.png"), 1, 1}}});
  bool keep = true;
  enable_error_log();
  ::testing::internal::CaptureStderr();
  manager.get_artwork_callback(&reply, nullptr, keep);
  // Assigned meanwhile (by another download): no longer pending.
  manager.clear_pending("assigned");
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !identified.empty() && download_artwork_request::live_count() == 0;
  }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  connection.disconnect();
  EXPECT_NE(err.find(": ERROR: download_artwork_request_callback internal error\n"),
            std::string::npos)
      << err;
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(identified.size(), 1u);
  EXPECT_EQ(identified[0].first, 3);  // result 0, tag 3
  EXPECT_TRUE(identified[0].second.empty());
  EXPECT_EQ(requests_of("/art/z.png"), 0u);
  // An entry without urls does not settle its song: the id stays pending and so is not asked
  // again.
  EXPECT_TRUE(manager.is_artwork_pending("no-urls"));
}

TEST_F(ArtworkManagerTest, RecognisedSongGetsItsArtworkAndTheIdentifySignal) {
  seed({{"rec.png", "image/png", "REC"}}, {{"rec'1", {"rec.png"}}});
  // There is no songs row for this id, so the artwork can go to the recognised song alone. The
  // doubled quote is SQL for the single one in rec'1.
  exec("INSERT INTO recognized_songs (rs_server_id, rs_title) VALUES ('rec''1', 'Found')");
  // Read right after the INSERT, since a later insert on this connection would change the value.
  const std::int64_t rs_id = db().last_insert_rowid();

  std::mutex lock;
  std::vector<std::tuple<int, int, songs_artworks_t>> signals;
  auto connection = artwork_manager::instance().connect_identify(
      [&](int result, int tag, const songs_artworks_t& list) {
        std::lock_guard<std::mutex> guard(lock);
        signals.emplace_back(result, tag, list);
      });
  song row;
  row.song_server_id = "rec'1";
  artwork_manager::instance().fetch_artwork(row, didDefault);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !signals.empty();
  }));
  connection.disconnect();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(std::get<0>(signals[0]), 0);
  // The tag given to fetch_artwork comes back through the look-up and the download. A list entry
  // is the server id with a pair of the recognised row's id and the file path.
  EXPECT_EQ(std::get<1>(signals[0]), didDefault);
  const songs_artworks_t& list = std::get<2>(signals[0]);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, "rec'1");
  EXPECT_EQ(list[0].second.first, rs_id);
  EXPECT_EQ(file_text(list[0].second.second), "REC");
  EXPECT_EQ(texts("SELECT rs_artwork_file_name FROM recognized_songs"),
            std::vector<std::string>{list[0].second.second});
}

TEST_F(ArtworkManagerTest, UserChoiceIsStoredAndToldToTheService) {
  const std::int64_t a = add_song_with_server_id("u'1");
  const std::int64_t b = add_song_with_server_id("u2");
  add_song_with_server_id("u3");
  exec("INSERT INTO artworks (artwork_filename) VALUES ('/art/chosen.png')");
  const artwork_info_t chosen{"http://images/chosen.png", "/art/chosen.png"};
  // "gone" names no library song, which does not make the call fail. The two known songs get row
  // 1, found by its file name, and u3 is left as it was.
  EXPECT_TRUE(artwork_manager::instance().set_user_artwork(chosen, {"u'1", "u2", "gone"}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM artworks"), 1);  // the row is reused
  EXPECT_EQ(numbers("SELECT song_id FROM songs WHERE song_artwork_id = 1 ORDER BY song_id"),
            (std::vector<std::int64_t>{a, b}));
  // The service is told about all three ids, "gone" included, though only two rows changed here.
  // It is told in the background, hence the wait.
  ASSERT_TRUE(wait_until([&] { return server_->state().count("artwork_preferences") == 3; }));
}

}  // namespace
}  // namespace core2
