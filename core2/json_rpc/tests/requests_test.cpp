/*
 * Checks the JSON that request classes write and that two response classes read, without sending
 * anything. Requests are built with empty handlers, filled through their accessors and serialised,
 * and the text is compared whole with an expected envelope or parsed again and inspected.
 * Responses go the other way, from a literal reply through from_json() to their accessors. The
 * request tests share the process-wide settings store, from which requests take their user id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json_rpc/json_request.h"
#include "account/login_request.h"
#include "uploads/remove_songs_request.h"
#include "web_lookups/song_recognize_response.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_songs_request.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/web_service_replies.h"
#include "web_client/json_response_registry.h"

namespace core2 {
namespace {

// The envelope every request shares, around the method's own params.
std::string envelope(int id, const std::string& method, const std::string& params) {
  // The params text is pasted in after productVersion, so it must start with a comma or be empty.
  // picojson objects are sorted maps, so this fits only methods whose own keys sort after
  // "productVersion", as "songs" and "userId" do; "listens" would come earlier.
  return R"({"apiKey":"c41d07f95b6a2","id":)" + std::to_string(id) +
         R"(,"jsonrpc":"2.0","method":")" + method +
         R"(","params":{"APIVersion":1,"product":"desktop.linux","productVersion":723)" + params +
         "}}";
}

// Gives each request test a known user id and an empty handler.
class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set again before every test because the store is a singleton that outlives them, and one
    // test below changes the id.
    settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
  }
  json_request_base::handler none;
};

TEST_F(RequestsTest, KindsAndQueues) {
  login_request login(none, none);
  remove_songs_request remove(none, none);
  upload_songs_request upload(none, none);
  upload_listens_request listens(none, none);
  // The rows hold references, so the four requests above must outlive the table.
  struct row {
    const json_request_base& request;
    int id;
    const char* method;
    int priority;
    bool retry;
  } const cases[] = {{login, 1, "login", 110, true},
                     {remove, 6, "remove_songs", 50, false},
                     {upload, 3, "upload_songs", 70, true},
                     {listens, 7, "upload_listens", 0, false}};
  for (const row& c : cases) {
    // The method name is added to the message to tell which row failed.
    EXPECT_EQ(c.request.id(), c.id) << c.method;
    EXPECT_EQ(c.request.method(), c.method);
    EXPECT_EQ(c.request.priority(), c.priority) << c.method;
    EXPECT_EQ(c.request.retry(), c.retry) << c.method;
  }
}

// The trust flag is on by default and is written as the number 1 or 0, not as true or false. The
// fixture has set a user id, so its absence from the text shows that login leaves it out.
TEST_F(RequestsTest, LoginCarriesTrustRequestAndNoUserId) {
  login_request login(none, none);
  EXPECT_EQ(login.serialize(), envelope(1, "login", R"(,"requestTrustedStatus":1)"));
  login.set_request_trusted_status(false);
  EXPECT_EQ(login.serialize(), envelope(1, "login", R"(,"requestTrustedStatus":0)"));
}

TEST_F(RequestsTest, RemoveSongsListsServerIds) {
  remove_songs_request remove(none, none);
  // An empty list is still written, as [], rather than dropped.
  EXPECT_EQ(remove.serialize(), envelope(6, "remove_songs", R"(,"songs":[],"userId":"user-1")"));
  // The quotes in the second id check that strings are escaped on the way out.
  remove.songs() = {"s-1", "s \"2\""};
  EXPECT_EQ(remove.serialize(),
            envelope(6, "remove_songs", R"(,"songs":["s-1","s \"2\""],"userId":"user-1")"));
}

// picojson writes "/" as "\/", as JSON allows.
TEST_F(RequestsTest, UploadSongsWritesOptionalKeysOnlyWhenSet) {
  upload_songs_request upload(none, none);
  upload_song_json_t full;
  full.localId = "12";
  full.title = "Title";
  full.artist = "Artist";
  full.composer = "Composer";
  full.album = "Album";
  full.genre = "Rock/Pop";
  full.duration = 215000;
  full.track = 3;
  full.trackCount = 12;
  full.discCount = 2;
  full.copyright = "(c) 2001";
  // Sets nothing but localId: title and artist must still appear, as empty strings, while the
  // unset album, genre, numbers and the rest vanish.
  upload_song_json_t bare;
  bare.localId = "13";
  upload.songs() = {full, bare};
  EXPECT_EQ(
      upload.serialize(),
      envelope(3, "upload_songs",
               R"(,"songs":[{"album":"Album","artist":"Artist","composer":"Composer",)"
               R"("copyright":"(c) 2001","discCount":2,"duration":215000,"genre":"Rock\/Pop",)"
               R"("localId":"12","title":"Title","track":3,"trackCount":12},)"
               R"({"artist":"","localId":"13","title":""}],"userId":"user-1")"));
}

// Comparing the two serialised texts covers every written field at once, without needing an
// equality operator on the song type.
TEST_F(RequestsTest, RequestsReadBackWhatTheyWrite) {
  upload_songs_request upload(none, none);
  upload_song_json_t song;
  song.localId = "7";
  song.title = "T";
  song.duration = 5;
  // The same song twice: both entries must survive, in a list that is not deduplicated.
  upload.songs() = {song, song};
  picojson::object written;
  upload.to_json(written);

  // Must come before the second request is built. With the setting changed, "user-1" can reach
  // that request only through the JSON it reads.
  settings_store::instance().set_string(settings_keys::user_id, "someone else", false);
  upload_songs_request read(none, none);
  read.from_json(written);
  EXPECT_EQ(read.user_id(), "user-1");
  EXPECT_EQ(read.serialize(), upload.serialize());
}

TEST_F(RequestsTest, UploadListensWritesSevenKeysPerListenAndNoRowIds) {
  upload_listens_request upload(none, none);
  listen_json_t listen;
  listen.songId = "srv-1";
  listen.endTime = 83;
  listen.date = 1781000000;
  listen.timeZone = 120;
  listen.sourceType = "smart shuffle";
  listen.action = "complete";
  // Left empty on purpose: the key is still expected, and counts towards the seven.
  listen.mode = "";
  upload.listens().assign(100, listen);
  // The row id is a number that occurs in no other field, so searching the whole text for it below
  // is conclusive.
  upload.listen_ids().assign(100, 424242);
  picojson::value sent;
  // picojson::parse returns its error message, which is empty on success. ASSERT stops the test
  // here, before get() is used on a value that was not parsed.
  ASSERT_EQ(picojson::parse(sent, upload.serialize()), "");
  const picojson::array& listens = sent.get("params").get("listens").get<picojson::array>();
  ASSERT_EQ(listens.size(), 100u);
  for (const picojson::value& l : listens) EXPECT_EQ(l.get<picojson::object>().size(), 7u);
  EXPECT_EQ(listens[99].serialize(),
            R"({"action":"complete","date":1781000000,"endTime":83,"mode":"",)"
            R"("songId":"srv-1","sourceType":"smart shuffle","timeZone":120})");
  EXPECT_EQ(upload.serialize().find("424242"), std::string::npos);
  EXPECT_EQ(sent.get("params").get("userId").get<std::string>(), "user-1");
}

TEST(UploadListensResponseTest, IsRegisteredAndReadsItsCount) {
  // Registration must precede create(), which finds the response class by its id, here 7. This
  // test does not use the fixture, so it does this itself.
  register_web_service_replies();
  std::unique_ptr<json_response> response = json_response_registry::create(7);
  // The cast checks which class the registry built. The unique_ptr keeps ownership, so the raw
  // pointer is valid as long as response lives.
  auto* listens = dynamic_cast<upload_listens_response*>(response.get());
  ASSERT_NE(listens, nullptr);
  picojson::value reply;
  ASSERT_EQ(picojson::parse(reply, R"({"id":7,"jsonrpc":"2.0","result":{"uploadedListens":42}})"),
            "");
  listens->from_json(reply.get<picojson::object>());
  EXPECT_EQ(listens->uploaded_listens(), 42);
}

// Builds the response directly, without the registry. The reply has no album, which must read as
// an empty string and not fail.
TEST(SongRecognizeResponseTest, ReadsTheSongObjectIntoServerTags) {
  picojson::value reply;
  ASSERT_EQ(
      picojson::parse(reply, R"({"id":11,"jsonrpc":"2.0","result":{"uploadedSongId":"up-9",)"
                             R"("song":{"title":"T","artist":"A","genre":"G","songId":"srv-4"}}})"),
      "");
  song_recognize_response response;
  response.from_json(reply.get<picojson::object>());
  EXPECT_EQ(response.id(), 11);
  EXPECT_EQ(response.uploaded_song_id(), "up-9");
  EXPECT_EQ(response.song().title, "T");
  EXPECT_EQ(response.song().artist, "A");
  EXPECT_EQ(response.song().album, "");
  EXPECT_EQ(response.song().genre, "G");
  EXPECT_EQ(response.song().song_id, "srv-4");

  // Writing back is not a plain echo: the empty album is left out of the song, while the empty
  // reassign list and userId, which the reply never held, are written.
  picojson::object written;
  response.to_json(written);
  EXPECT_EQ(picojson::value(written).serialize(),
            R"({"id":11,"jsonrpc":"2.0","result":{"reassign":[],"song":{"artist":"A",)"
            R"("genre":"G","songId":"srv-4","title":"T"},"uploadedSongId":"up-9","userId":""}})");
}

}  // namespace
}  // namespace core2
