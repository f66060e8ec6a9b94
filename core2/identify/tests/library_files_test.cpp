// Library files through the fingerprinter's own queue, against the stand-in
// web service: a file fingerprinted for its upload, a file recognised and
// its song given the service's tags; and the command that applies such an
// answer to a library song.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"
#include "audioplayer/tests/test_audio.h"
#include "dbschema/song.h"
#include "fingerprint_matcher.h"
#include "identify/fp_request.h"
#include "identify/tests/identify_fixture.h"
#include "identify/update_server_tags_command.h"
#include "utils/core_status.h"
#include "utils/testing/wait_until.h"
#include "utils/testing/worker_gate.h"
#include "web_lookups/song_recognize_response.h"

namespace core2 {
namespace {

// The JSON-RPC requests of the service's log: method and params.
std::vector<std::pair<std::string, picojson::value>> rpc_calls(
    const std::vector<stand_in::request_record>& requests) {
  std::vector<std::pair<std::string, picojson::value>> calls;
  for (const auto& r : requests) {
    picojson::value v;
    if (r.path != "/service.php" || !picojson::parse(v, r.body).empty() ||
        !v.get("method").is<std::string>())
      continue;
    calls.emplace_back(v.get("method").get<std::string>(), v.get("params"));
  }
  return calls;
}

std::vector<const stand_in::request_record*> uploads(
    const std::vector<stand_in::request_record>& requests) {
  std::vector<const stand_in::request_record*> out;
  for (const auto& r : requests) {
    if (r.path == "/upload_service.php") out.push_back(&r);
  }
  return out;
}

std::string part(const stand_in::request_record& r, const std::string& name) {
  for (const auto& p : r.parts) {
    if (p.name == name) return p.data;
  }
  return "<none>";
}

std::vector<std::string> part_names(const stand_in::request_record& r) {
  std::vector<std::string> names;
  for (const auto& p : r.parts) names.push_back(p.name);
  return names;
}

std::string field(const picojson::value& v, const char* name) {
  return v.get(name).is<std::string>() ? v.get(name).get<std::string>() : "<none>";
}

// The local id, title, artist and album of the first song of an
// "upload_songs" request's params.
std::vector<std::string> announced(const picojson::value& params) {
  const picojson::value& entry = params.get("songs").get(0);
  return {field(entry, "localId"), field(entry, "title"), field(entry, "artist"),
          field(entry, "album")};
}

std::vector<std::string> announced(std::int64_t id, const char* title, const char* artist,
                                   const char* album) {
  return {std::to_string(id), title, artist, album};
}

class LibraryFilesTest : public testing::identify_test {
 protected:
  // A library song whose file is 20 s of the service's song (a WAV file
  // in the recorder's format), or `filename` when given.
  song add_song(const std::string& server_id, const std::string& upload_id,
                const std::string& filename = "") {
    song row;
    row.song_filename = filename;
    if (filename.empty()) {
      row.song_filename = dir_.file("song" + std::to_string(++files_) + ".wav");
      testing::write_pcm_wav(row.song_filename, testing::generated::kRecordingRate, 1,
                             excerpt(3, 20));
    }
    exec(
        {"INSERT INTO songs (song_filename, song_server_id, song_upload_id, song_title) "
         "VALUES (?, ?, ?, 'Untitled')",
         {row.song_filename, server_id, upload_id}});
    row.song_id = db().last_insert_rowid();
    row.song_server_id = server_id;
    row.song_upload_id = upload_id;
    return row;
  }

  std::string text(const orm::bound_sql& sql) {
    const std::vector<std::string> all = texts(sql);
    return all.empty() ? "<none>" : all[0];
  }

  static std::string padded(std::int64_t id) {
    std::string digits = std::to_string(id);
    return std::string(32 - digits.size(), '0') + digits;
  }

  int files_ = 0;
};

// A queued library file is fingerprinted on the queue's worker and sent as
// the played song's upload is (eight parts, its ids); the song's pending
// uploads go once it went through. A file that cannot be read sends
// nothing and does not stop the queue. The worker shows itself busy (and
// the fingerprinting status bit) only while it runs.
TEST_F(LibraryFilesTest, AQueuedFileIsFingerprintedAndUploaded) {
  std::vector<bool> busy;
  std::mutex busy_lock;
  auto busy_connection = fingerprinter::instance().busy.connect([&](bool on) {
    std::lock_guard<std::mutex> guard(busy_lock);
    busy.push_back(on);
  });
  std::atomic<std::uint32_t> status{0};
  auto status_connection =
      core_status::connect([&](int mask) { status = static_cast<std::uint32_t>(mask); });

  const song missing = add_song("srv-gone", "up-gone", dir_.file("gone.wav"));
  const song row = add_song("srv-lib", "up-lib");
  exec({"INSERT INTO song_uploads (su_type, su_song_id) VALUES (0, ?1), (1, ?1)", {row.song_id}});
  registered("srv-lib", "up-lib");
  fingerprinter::instance().post_fingerprint_request(missing, 0);
  fingerprinter::instance().post_fingerprint_request(row, 0);
  ASSERT_TRUE(
      testing::wait_until([&] { return number("SELECT COUNT(*) FROM song_uploads") == 0; }));
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard<std::mutex> guard(busy_lock);
    return busy.size() == 2;
  }));
  EXPECT_EQ((std::vector<bool>{true, false}), busy);
  EXPECT_EQ(0u, status & core_status::fingerprinting);

  const auto requests = service_->requests();
  const auto sent = uploads(requests);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((std::vector<std::string>{"upload_id", "fp", "type", "media_type", "data", "user",
                                      "action", "song"}),
            part_names(*sent[0]));
  EXPECT_EQ("fingerprint", part(*sent[0], "action"));
  EXPECT_EQ("srv-lib", part(*sent[0], "song"));
  EXPECT_EQ("up-lib", part(*sent[0], "upload_id"));
  // The words of 20 s of audio: whole words, more than the stand-in needs
  // to recognise a song by.
  const std::string words = part(*sent[0], "data");
  ASSERT_GT(words.size(), 4 * stand_in::fingerprint_catalogue::min_overlap);
  EXPECT_EQ(0u, words.size() % 4);
  busy_connection.disconnect();
  status_connection.disconnect();
}

// A post never waits for the worker before it, and stop returns only after
// every worker's last report: a worker that has left its loop and is still
// reporting that it is no longer busy (held here by the test) is joined
// by the worker the next post starts, and stop joins that one.
TEST_F(LibraryFilesTest, StopReturnsOnlyAfterTheLastBusyReport) {
  fingerprinter service;
  song gone;
  gone.song_id = 1;
  gone.song_filename = dir_.file("gone.wav");
  std::atomic<int> reports{0};  // busy reports that have returned
  std::atomic<bool> hold_next_end{true};
  std::function<void()> blocker;
  testing::worker_gate held;
  held.close([&](std::function<void()> b) {
    blocker = std::move(b);
    service.busy.connect([&](bool on) {
      if (!on && hold_next_end.exchange(false)) blocker();
      ++reports;
    });
    service.post_recognize_request(gone, 0);
  });

  std::atomic<bool> posted{false};
  std::thread posting([&] {
    service.post_recognize_request(gone, 0);
    posted = true;
  });
  const bool post_went_through =
      testing::wait_until([&] { return posted.load(); }, std::chrono::seconds(5));
  std::atomic<int> reports_at_stop{-1};
  std::thread stopping([&] {
    service.stop();
    reports_at_stop = reports.load();
  });
  const bool stop_began = testing::wait_until([&] { return service.is_stopping(); });
  held.open();
  posting.join();
  stopping.join();
  EXPECT_TRUE(post_went_through) << "a post waited for the ended worker's last report";
  EXPECT_TRUE(stop_began);
  // Both workers reported starting and ending before stop returned, and
  // nothing came after.
  EXPECT_EQ(reports_at_stop, 4);
  EXPECT_EQ(reports, 4);
}

// A queued file is recognised: its words go up under the song's local id
// padded to 32 digits, "song_recognize" asks about that id with the words
// little-endian, and the answer's tags are written to the song, which is
// then announced again with "upload_songs".
TEST_F(LibraryFilesTest, AQueuedFileIsRecognisedAndTakesTheServicesTags) {
  const song row = add_song("", "");
  fingerprinter::instance().post_recognize_request(row, 0);
  ASSERT_TRUE(testing::wait_until([&] {
    return text({"SELECT song_server_id FROM songs WHERE song_id = ?", {row.song_id}}) == song_id;
  }));
  EXPECT_EQ("Blue Hour", text({"SELECT song_title FROM songs WHERE song_id = ?", {row.song_id}}));

  // The artwork manager looks the recognised song's artwork up at a time of
  // its own ("get_artwork"): those calls are not the recognition's.
  auto recognition_calls = [](const std::vector<stand_in::request_record>& requests) {
    auto calls = rpc_calls(requests);
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const auto& call) { return call.first == "get_artwork"; }),
                calls.end());
    return calls;
  };
  ASSERT_TRUE(
      testing::wait_until([&] { return recognition_calls(service_->requests()).size() >= 2; }));
  const auto requests = service_->requests();
  const auto sent = uploads(requests);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((std::vector<std::string>{"media_type", "data", "user", "action", "song"}),
            part_names(*sent[0]));
  EXPECT_EQ("recognize", part(*sent[0], "action"));
  EXPECT_EQ(padded(row.song_id), part(*sent[0], "song"));
  const auto calls = recognition_calls(requests);
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("song_recognize", calls[0].first);
  EXPECT_EQ(padded(row.song_id), field(calls[0].second, "songId"));
  EXPECT_EQ("fp", field(calls[0].second, "media_type"));
  EXPECT_EQ("L", field(calls[0].second, "endian"));
  EXPECT_EQ("upload_songs", calls[1].first);
  EXPECT_EQ(announced(row.song_id, "Blue Hour", "Test Band", "Generated"),
            announced(calls[1].second));
}

// The command alone: an answer naming a library song by its padded local
// id changes that song and announces it; an answer naming no song of the
// library, or naming one in another form, changes nothing and sends
// nothing.
struct tags_case {
  const char* name;
  int names;  // 0: the song's padded id, 1: another song's, 2: not a number, 3: negative
  bool applied;
};

class UpdateServerTagsTest : public LibraryFilesTest,
                             public ::testing::WithParamInterface<tags_case> {};

TEST_P(UpdateServerTagsTest, TheAnswerReachesOnlyTheSongItNames) {
  const tags_case& c = GetParam();
  const song row = add_song("", "");
  const std::string uploaded[] = {padded(row.song_id), padded(row.song_id + 100), "12ab",
                                  "-" + std::to_string(row.song_id)};
  // The service knows the song it recognised: its answer to the
  // announcement that follows keeps the song's id.
  picojson::value known;
  std::string error;
  ASSERT_TRUE(picojson::parse(known, R"({"songs": [{"serverId": "srv-quiet", "title": )"
                                     R"("Quiet Street", "artist": "The Examples", "album": )"
                                     R"("Tests", "genre": "Jazz"}]})")
                  .empty());
  ASSERT_TRUE(service_->state().seed(known, &error)) << error;
  auto* answer = new song_recognize_response;
  answer->set_uploaded_song_id(uploaded[c.names]);
  answer->song().title = "Quiet Street";
  answer->song().artist = "The Examples";
  answer->song().album = "Tests";
  answer->song().genre = "Jazz";
  answer->song().song_id = "srv-quiet";
  async_queue::instance().add_sequential(new update_server_tags_command(answer));
  testing::drain(async_queue::instance());

  const std::string where = " FROM songs WHERE song_id = ?";
  EXPECT_EQ(c.applied ? "Quiet Street" : "Untitled",
            text({"SELECT song_title" + where, {row.song_id}}));
  EXPECT_EQ(c.applied ? "srv-quiet" : "", text({"SELECT song_server_id" + where, {row.song_id}}));
  EXPECT_EQ(1, number("SELECT COUNT(*) FROM songs"));
  if (!c.applied) {
    // The command has run and posted nothing.
    EXPECT_TRUE(rpc_calls(service_->requests()).empty());
    return;
  }
  ASSERT_TRUE(testing::wait_until([&] { return !rpc_calls(service_->requests()).empty(); }));
  const auto calls = rpc_calls(service_->requests());
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("upload_songs", calls[0].first);
  EXPECT_EQ(announced(row.song_id, "Quiet Street", "The Examples", "Tests"),
            announced(calls[0].second));
}

INSTANTIATE_TEST_SUITE_P(Answers, UpdateServerTagsTest,
                         ::testing::Values(tags_case{"its_song", 0, true},
                                           tags_case{"no_such_song", 1, false},
                                           tags_case{"not_a_number", 2, false},
                                           tags_case{"negative", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace core2
