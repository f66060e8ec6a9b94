// How a request hands its reply on: the class by "id", hostile replies as
// no reply, the account forgotten on error 1001 before the completion,
// reassignments before the completion, the connection-lost flag, and the
// social endpoint's differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <picojson.h>

#include "account/account_get_hot_songs_request.h"
#include "account/account_requests.h"
#include "account/login_request.h"
#include "account/void_account.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "core_facade/web_service_replies.h"
#include "json_rpc/reply_bound.h"
#include "json_rpc/signed_out_notice.h"
#include "json_rpc/web_service_listener.h"
#include "social/foursquare_request.h"
#include "social/get_credentials_request.h"
#include "social/lastfm_request.h"
#include "social/share_requests.h"
#include "uploads/remove_songs_request.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_playlists_request.h"
#include "uploads/upload_songs_request.h"
#include "utils/json_text.h"
#include "utils/log.h"
#include "utils/testing/small_stack.h"
#include "web_client/json_error.h"
#include "web_lookups/artwork_requests.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_lookups/get_tags_request.h"
#include "web_lookups/peer_requests.h"
#include "web_lookups/song_recognize_request.h"
#include "web_service.h"

namespace core2 {
namespace {

// What reached a request's two functions, in order.
struct outcome {
  std::vector<std::string> calls;
  int error_code = 0;
  std::uint32_t scrobble_id = 0;
};

json_request_base::handler recorder(outcome& out, const std::string& prefix = "") {
  return [&out, prefix](json_response* response, json_error* error, bool&) {
    std::string what = response ? "response " + std::to_string(response->id())
                       : error  ? "error " + std::to_string(error->code())
                                : "none";
    out.calls.push_back(prefix + what);
    if (error) out.error_code = error->code();
    if (auto* e = dynamic_cast<lastfm_error*>(error)) out.scrobble_id = e->scrobble_id();
    if (auto* r = dynamic_cast<lastfm_response*>(response)) out.scrobble_id = r->scrobble_id();
  };
}

// What the requests told the services above them, in order; the account
// is forgotten as the core facade forgets it, unless `refuse_forgetting`.
struct told_listener : web_service_listener {
  std::vector<std::string> calls;
  bool refuse_forgetting = false;
  bool forget_account() override {
    calls.push_back("forget");
    return !refuse_forgetting && forget_void_account();
  }
  void start_device_login() override { calls.push_back("login"); }
  void resume_device() override { calls.push_back("resume"); }
  void connection_restored() override { calls.push_back("restored"); }
  int count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

class ReplyDispatchTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    register_web_service_replies();
    server_ = testing::start_stand_in(testing::service_settings::url);
    ASSERT_TRUE(server_);
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::social_server_url, server_->url("/social/service.php"), false);
    s.set_string(settings_keys::user_id, "user-1", true);
  }

  void script(const std::string& body, const std::string& path = "") {
    stand_in::scripted_reply reply;
    reply.path = path;
    reply.body = body;
    reply.content_type = std::string("application/json");
    ASSERT_TRUE(server_->script(reply));
  }

  std::unique_ptr<get_artwork_request> artwork(outcome& out) {
    auto r = std::make_unique<get_artwork_request>(recorder(out), recorder(out, "reassign "), 0);
    r->songs() = {"s1"};
    return r;
  }

  std::unique_ptr<stand_in::web_service> server_;
};

// A reply that is no usable reply is reported as no reply at all, and the
// request counts as failed.
TEST_F(ReplyDispatchTest, UnknownIdGarbageAndEmptyBodyEndInNeither) {
  const char* const bodies[] = {
      "",
      "garbage",
      "[1,2]",
      R"({"id":999,"jsonrpc":"2.0","result":{}})",
      R"({"jsonrpc":"2.0","result":{}})",
      R"({"id":"8","jsonrpc":"2.0","result":{}})",
      R"({"id":1e300,"jsonrpc":"2.0","result":{}})",
      R"({"id":8,"jsonrpc":"2.0","result":{})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    script(body);
    outcome out;
    EXPECT_FALSE(artwork(out)->process_request());
    EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
    EXPECT_TRUE(json_request_base::connection_lost());
  }
}

// A reply nested deeper than the parser's bound, in objects or arrays, is no
// usable reply, as a text that is not JSON is: the request fails, the
// connection counts as lost and the log says why. The deepest reply that
// is still accepted is read. The reader runs on a stack as small as the
// smallest any parser runs on (a civetweb worker's).
TEST_F(ReplyDispatchTest, RepliesNestedTooDeepAreNoReply) {
  // An artwork reply whose "result" carries `levels` more levels below it:
  // the envelope and the result are two.
  auto reply = [](const char* open, const char* close, int levels) {
    std::string text = R"({"id":8,"jsonrpc":"2.0","result":{"artworks":[],"deep":)";
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text + "}}";
  };
  const int room = kMaxJsonDepth - 2;
  struct reply_case {
    const char* what;
    std::string body;
    bool usable;
  };
  const std::vector<reply_case> cases = {
      {"objects to the bound", reply("{\"a\":", "}", room), true},
      {"arrays to the bound", reply("[", "]", room), true},
      {"objects one beyond", reply("{\"a\":", "}", room + 1), false},
      {"100,000 objects", reply("{\"a\":", "}", 100000), false},
      {"100,000 arrays", reply("[", "]", 100000), false},
  };
  enable_error_log();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.what);
    outcome unused;
    auto request = artwork(unused);
    bool read = false;
    std::string refusal;
    ASSERT_TRUE(testing::run_on_stack(kSmallestParserStack, [&] {
      json_request_base::reply_outcome o = request->read_reply(c.body);
      read = o.response != nullptr;
      refusal = o.refusal;
    }));
    EXPECT_EQ(read, c.usable);
    EXPECT_EQ(refusal, c.usable ? "" : "nested deeper than 32 levels");

    script(c.body);
    outcome out;
    // Artworks of 32 songs: the request's bound (640 KB) lets the deepest
    // replies (600 KB) reach the reader.
    auto sent = artwork(out);
    sent->songs().assign(32, "s1");
    ASSERT_GE(sent->max_reply_bytes(), c.body.size());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sent->process_request(), c.usable);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.calls, std::vector<std::string>{c.usable ? "response 8" : "none"});
    EXPECT_EQ(json_request_base::connection_lost(), !c.usable);
    const std::string why =
        "no usable reply to get_artwork (id 8): nested deeper than 32 levels: "
        "{\"id\":8,\"jsonrpc\":\"2.0\",";
    EXPECT_EQ(log.find(why) != std::string::npos, !c.usable) << log;
  }
}

// The parser's message about a reply that is no JSON carries the reply's
// bytes after the fault: the log line shows them escaped and cut like the
// reply itself, however long the reply's line and whatever its bytes (a
// terminal's control sequence, bytes that are not UTF-8, 400 KB
// without a line break).
TEST_F(ReplyDispatchTest, TheParsersMessageIsLoggedEscapedAndCut) {
  const std::string head = R"({"id":8,"jsonrpc":"2.0","result":{"artworks":[]})";
  const std::string hostile = "\x1b[2J\x80\xff\x07";
  const std::string body = head.substr(0, head.size() - 1) + hostile + std::string(400 << 10, 'x');
  script(body);
  outcome out;
  enable_error_log();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(artwork(out)->process_request());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
  const std::size_t line = log.find("no usable reply to get_artwork (id 8): syntax error");
  ASSERT_NE(line, std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("\\x1b[2J\\x80\\xff\\x07xxx", line), std::string::npos) << log.substr(0, 2000);
  for (char raw : {'\x1b', '\x80', '\xff', '\x07'})
    EXPECT_EQ(log.find(raw), std::string::npos) << int(raw);
  // The parser's part and the reply's head, each cut: nowhere near the
  // 400 KB of the reply.
  EXPECT_LT(log.size(), 4096u);
}

TEST_F(ReplyDispatchTest, ReplyIdSelectsTheClassAndAnEmptyErrorIsSuccess) {
  for (const char* error : {"", R"("error":null,)", R"("error":{},)"}) {
    script(std::string(R"({"id":9,"jsonrpc":"2.0",)") + error + R"("result":{}})");
    outcome out;
    EXPECT_TRUE(artwork(out)->process_request()) << error;
    EXPECT_EQ(out.calls, std::vector<std::string>{"response 9"}) << error;
  }
}

TEST_F(ReplyDispatchTest, ReassignmentsReachTheReassignFunctionBeforeTheCompletion) {
  script(R"({"id":8,"jsonrpc":"2.0","result":{"reassign":[{"oldId":"o","uploadId":"u",)"
         R"("newId":"n"}],"artworks":[]}})");
  outcome out;
  EXPECT_TRUE(artwork(out)->process_request());
  EXPECT_EQ(out.calls, (std::vector<std::string>{"reassign response 8", "response 8"}));
}

TEST_F(ReplyDispatchTest, ErrorCode1001ForgetsTheAccountBeforeTheCompletion) {
  settings_store& s = settings_store::instance();
  s.set_string(settings_keys::account, "ann", true);
  s.set_bool(settings_keys::is_trusted, true, true);
  s.set_bool(settings_keys::is_logged_account, true, true);
  const std::int64_t local = add_song("local.mp3");
  const std::int64_t remote = add_song("remote.mp3", "device-2");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Mix')");
  const std::int64_t playlist = db().last_insert_rowid();
  exec(
      {"INSERT INTO playlist_songs (pls_playlist_id, pls_song_id, pls_song_order) "
       "VALUES (?, ?, 0), (?, ?, 1)",
       {playlist, local, playlist, remote}});
  exec({"INSERT INTO song_uploads (su_type, su_song_id) VALUES (0, ?)", {local}});
  exec(
      "INSERT INTO recognized_songs (rs_server_id, rs_title, rs_file_name, rs_album_name, "
      "rs_artist_name, rs_artwork_file_name) VALUES ('r', 'heard', '', '', '', '')");
  exec(
      {"INSERT INTO object_flags (objflags_object_type, objflags_rowid, objflags_flags) "
       "VALUES (1, ?, 1)",
       {playlist}});
  exec("INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid) VALUES (3, 1, 1)");

  script(R"({"id":8,"jsonrpc":"2.0","error":{"code":1001,"message":"who are you"}})");
  outcome out;
  bool reset_before = false;
  auto completion = [&](json_response*, json_error* error, bool&) {
    out.calls.push_back(error ? "error " + std::to_string(error->code()) : "other");
    reset_before =
        number("SELECT COUNT(*) FROM songs") == 1 &&
        number("SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL") == 0 &&
        number("SELECT COUNT(*) FROM sync_points") == 0 &&
        number("SELECT COUNT(*) FROM song_uploads") == 0 &&
        number("SELECT COUNT(*) FROM recognized_songs") == 1 &&
        number("SELECT COUNT(*) FROM object_flags") == 0 &&
        number({"SELECT playlist_song_count FROM playlists WHERE playlist_id = ?", {playlist}}) ==
            1 &&
        number("SELECT COUNT(*) FROM change_log") == 1 &&
        number(
            "SELECT COUNT(*) FROM change_log WHERE cl_object_type = -1 AND "
            "cl_operation = -1 AND cl_rowid = -1 AND cl_rowid_related = -1") == 1 &&
        number("SELECT COUNT(*) FROM kv_store WHERE kv_key IN ('user_id', 'account')") == 0 &&
        texts("SELECT kv_value FROM kv_store WHERE kv_key = 'is_trusted'") ==
            std::vector<std::string>{"false"} &&
        texts("SELECT kv_value FROM kv_store WHERE kv_key = 'is_logged_account'") ==
            std::vector<std::string>{"false"};
  };
  told_listener logins;
  scoped_listener<web_service_listener> wired(web_service_listener::slot(), logins);
  std::vector<std::string> signed_out;
  boost::signals2::scoped_connection notice = signed_out_notice::connect(
      [&](const std::string& account) { signed_out.push_back(account); });
  get_artwork_request request(completion, json_request_base::handler(), 0);
  EXPECT_TRUE(request.process_request());
  EXPECT_EQ(out.calls, std::vector<std::string>{"error 1001"});
  EXPECT_TRUE(reset_before);
  EXPECT_EQ(settings_store::instance().get_string(settings_keys::user_id), "");
  // The device logs in anew and the user hears of the sign-out, once.
  EXPECT_EQ(logins.calls, (std::vector<std::string>{"forget", "login"}));
  EXPECT_EQ(signed_out, std::vector<std::string>{"ann"});

  // A request still under way with the old id meets the 1001 again after
  // the new login: nothing more is forgotten.
  settings_store::instance().set_string(settings_keys::user_id, "user-2", true);
  settings_store::instance().set_bool(settings_keys::is_trusted, true, true);
  script(R"({"id":8,"jsonrpc":"2.0","error":{"code":1001,"message":"who are you"}})");
  get_artwork_request stale(json_request_base::handler(), json_request_base::handler(), 0);
  stale.set_user_id("user-1");
  EXPECT_TRUE(stale.process_request());
  EXPECT_EQ(settings_store::instance().get_string(settings_keys::user_id), "user-2");
  EXPECT_TRUE(settings_store::instance().get_bool(settings_keys::is_trusted));
  EXPECT_EQ(logins.count("login"), 1);
  EXPECT_EQ(signed_out.size(), 1u);
}

// A device without an account that the service forgot logs in anew
// without a word to the user.
TEST_F(ReplyDispatchTest, ErrorCode1001WithoutAnAccountLogsTheDeviceInSilently) {
  told_listener logins;
  scoped_listener<web_service_listener> wired(web_service_listener::slot(), logins);
  int notices = 0;
  boost::signals2::scoped_connection notice =
      signed_out_notice::connect([&](const std::string&) { ++notices; });
  script(R"({"id":8,"jsonrpc":"2.0","error":{"code":1001,"message":"who are you"}})");
  outcome out;
  EXPECT_TRUE(artwork(out)->process_request());
  EXPECT_EQ(logins.count("login"), 1);
  EXPECT_EQ(notices, 0);
}

// The account is forgotten by the service above, through the listener,
// before the completion runs; when it cannot be forgotten the device
// neither logs in anew nor tells the user, and the completion still hears
// the error.
TEST_F(ReplyDispatchTest, ErrorCode1001ReachesTheListenerBeforeTheCompletion) {
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    settings_store::instance().set_string(settings_keys::user_id, "user-1", true);
    told_listener told;
    told.refuse_forgetting = refuse;
    scoped_listener<web_service_listener> wired(web_service_listener::slot(), told);
    int notices = 0;
    boost::signals2::scoped_connection notice =
        signed_out_notice::connect([&](const std::string&) { ++notices; });
    script(R"({"id":8,"jsonrpc":"2.0","error":{"code":1001,"message":"who are you"}})");
    get_artwork_request request(
        [&](json_response*, json_error*, bool&) { told.calls.push_back("completion"); },
        json_request_base::handler(), 0);
    EXPECT_TRUE(request.process_request());
    EXPECT_EQ(told.calls, refuse ? (std::vector<std::string>{"forget", "completion"})
                                 : (std::vector<std::string>{"forget", "login", "completion"}));
    EXPECT_EQ(notices, refuse ? 0 : 1);
  }
}

// The first reply after a failed transfer tells the listener, once.
TEST_F(ReplyDispatchTest, TheConnectionComingBackReachesTheListenerOnce) {
  told_listener told;
  scoped_listener<web_service_listener> wired(web_service_listener::slot(), told);
  script(R"({"id":9,"jsonrpc":"2.0","result":{}})");
  outcome out;
  EXPECT_TRUE(artwork(out)->process_request());
  script("");
  EXPECT_FALSE(artwork(out)->process_request());
  EXPECT_TRUE(told.calls.empty());
  for (int i = 0; i < 2; ++i) {
    script(R"({"id":9,"jsonrpc":"2.0","result":{}})");
    EXPECT_TRUE(artwork(out)->process_request());
  }
  EXPECT_EQ(told.calls, std::vector<std::string>{"restored"});
}

// Every id of the web service that a reply carries (to be stored, or to
// name a device) has the service's form, 1 to 64 bytes of printable ASCII,
// or the reply is no usable reply: neither the reassign function nor the
// completion gets anything of it, the error log says why, and the request
// counts as failed. The service's own ids pass.
TEST_F(ReplyDispatchTest, AReplyWithAnIdNotOfTheServicesFormIsNoReply) {
  using make_request = std::function<std::unique_ptr<json_request_base>(outcome&)>;
  auto with = [](auto* r) { return std::unique_ptr<json_request_base>(r); };
  const make_request songs = [&](outcome& out) {
    return with(new upload_songs_request(recorder(out), recorder(out, "reassign ")));
  };
  const make_request peers = [&](outcome& out) {
    return with(new get_account_online_peers_request(recorder(out), recorder(out, "reassign ")));
  };
  const std::string kServerId = "0123456789abcdef0123456789ab0100";
  struct row {
    const char* what;
    make_request request;
    int reply_id;
    // The reply's result; "@" stands for the id under test (a JSON text).
    std::string result;
  };
  const row rows[] = {
      {"a song's server id", songs, 3,
       R"({"songsIds":{"1":@},"songsUploadIds":{"1":"up-0123456789abcdef"}})"},
      {"a song's upload id", songs, 3,
       R"({"songsIds":{"1":")" + kServerId + R"("},"songsUploadIds":{"1":@}})"},
      {"a reassigned song's new id", songs, 3,
       R"({"songsIds":{},"songsUploadIds":{},"reassign":[{"oldId":"o","uploadId":"u","newId":@}]})"},
      {"the device's user id",
       [&](outcome& out) { return with(new login_request(recorder(out), recorder(out))); }, 1,
       R"({"userId":@,"challenge":"c"})"},
      {"a recognised song's id",
       [&](outcome& out) { return with(new song_recognize_request(recorder(out), recorder(out))); },
       11, R"({"uploadedSongId":"00000000000000000000000000000007","song":{"songId":@}})"},
      {"a peer's user id", peers, 18, R"({"p2pSessionId":"s","peers":[{"userId":@}]})"},
      {"a peer-to-peer session id", peers, 18, R"({"p2pSessionId":@,"peers":[]})"},
      {"a device of the account",
       [&](outcome& out) {
         return with(new account_get_features_request(recorder(out), recorder(out)));
       },
       16, R"({"users":{@:"Laptop"}})"},
      {"a song of an artwork", [&](outcome& out) { return with(artwork(out).release()); }, 8,
       R"({"artworks":[{"songIds":[@],"urls":[]}]})"},
      {"a song of a mood",
       [&](outcome& out) { return with(new get_mood_map_request(recorder(out), recorder(out))); },
       5, R"({"moods":[{"songs":[@],"relations":[]}]})"},
      {"a song of the tags",
       [&](outcome& out) { return with(new get_tags_request(recorder(out), recorder(out))); }, 12,
       R"({"songs":{@:{"title":"t"}}})"},
      {"a hot song",
       [&](outcome& out) {
         return with(new account_get_hot_songs_request(recorder(out), recorder(out)));
       },
       20, R"({"hotSongs":[@],"weights":[1]})"},
  };
  // Too long (300,000 bytes, as a faulty service sent them, and one byte
  // over the bound), a line break, a letter beyond ASCII, a tab.
  const std::string refused[] = {std::string(300000, '7'), std::string(65, 'a'), "two\nlines",
                                 "caf\xc3\xa9", "tab\tid"};
  auto reply = [](const row& r, const std::string& id) {
    std::string result = r.result;
    result.replace(result.find('@'), 1, picojson::value(id).serialize());
    return R"({"id":)" + std::to_string(r.reply_id) + R"(,"jsonrpc":"2.0","result":)" + result +
           "}";
  };
  enable_error_log();
  ::testing::internal::CaptureStderr();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const std::string& id : refused) {
      SCOPED_TRACE(id.substr(0, 20));
      script(reply(r, id));
      outcome out;
      EXPECT_FALSE(r.request(out)->process_request());
      EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
    }
    script(reply(r, kServerId));
    outcome out;
    EXPECT_TRUE(r.request(out)->process_request());
    ASSERT_FALSE(out.calls.empty());
    EXPECT_EQ(out.calls.back(), "response " + std::to_string(r.reply_id));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = err.find("is not of the service's form"); at != std::string::npos;
       at = err.find("is not of the service's form", at + 1))
    ++lines;
  EXPECT_EQ(lines, std::size(rows) * std::size(refused));
}

// A registration reply must give each announced song a server id and an
// upload id (a string; empty when the service gives none). One whose id
// maps are missing, null, of another kind, lack a song, give a song
// something else than a string, or are named twice with the last one null
// (the parser keeps the last) is no usable reply: nothing of it reaches the
// completion, which hears of a failure (so the request is retried), and
// the log says why.
TEST_F(ReplyDispatchTest, ARegistrationReplyWithoutEachSongsIdsIsNoReply) {
  const std::string ids = R"("songsIds":{"1":"s1","2":""},"songsUploadIds":{"1":"u1","2":""})";
  struct reply_case {
    const char* what;
    std::string result;
    bool usable;
  };
  const reply_case cases[] = {
      {"both ids of each song", "{" + ids + "}", true},
      {"more songs than were announced",
       R"({"songsIds":{"1":"s1","2":"s2","3":"s3"},"songsUploadIds":{"1":"u1","2":"u2","3":"u3"}})",
       true},
      {"an empty result", "{}", false},
      {"no upload ids", R"({"songsIds":{"1":"s1","2":"s2"}})", false},
      {"null server ids", R"({"songsIds":null,"songsUploadIds":{"1":"u1","2":"u2"}})", false},
      {"server ids in a list", R"({"songsIds":["s1","s2"],"songsUploadIds":{"1":"u1","2":"u2"}})",
       false},
      {"a song left out", R"({"songsIds":{"1":"s1"},"songsUploadIds":{"1":"u1","2":"u2"}})", false},
      {"a null id", R"({"songsIds":{"1":"s1","2":null},"songsUploadIds":{"1":"u1","2":"u2"}})",
       false},
      {"a number for an id",
       R"({"songsIds":{"1":"s1","2":"s2"},"songsUploadIds":{"1":7,"2":"u2"}})", false},
      {"the ids named twice, null the second time", "{" + ids + R"(,"songsIds":null})", false},
  };
  enable_error_log();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.what);
    script(R"({"id":3,"jsonrpc":"2.0","result":)" + c.result + "}");
    outcome out;
    upload_songs_request request(recorder(out), recorder(out, "reassign "));
    for (const char* local_id : {"1", "2"}) {
      upload_song_json_t song;
      song.localId = local_id;
      request.songs().push_back(song);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(request.process_request(), c.usable);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.calls, std::vector<std::string>{c.usable ? "response 3" : "none"});
    EXPECT_EQ(log.find("no usable reply to upload_songs (id 3)") != std::string::npos, !c.usable)
        << log;
  }
}

// The longest honest reply of each method and its bound. Ids of the
// service are 64 bytes (the longest of its form), texts long, and every
// reply carries a list of 500 reassigned songs besides its own keys.
namespace honest {

using picojson::array;
using picojson::object;
using picojson::value;

std::string id(std::size_t n) {
  char text[80];
  std::snprintf(text, sizeof text, "%064zx", n);
  return text;
}
value text(std::size_t bytes) { return value(std::string(bytes, 't')); }
value number(double n) { return value(n); }
array ids(std::size_t n, std::size_t from = 0) {
  array out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(value(id(from + i)));
  return out;
}
std::vector<std::string> id_list(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(id(i));
  return out;
}

// A result: `keys` and the reassign list.
value result(object keys) {
  array reassign;
  for (std::size_t i = 0; i < 500; ++i) {
    object entry;
    entry["oldId"] = value(id(i));
    entry["uploadId"] = value(id(i + 1000));
    entry["newId"] = value(id(i + 2000));
    reassign.push_back(value(entry));
  }
  keys["reassign"] = value(reassign);
  keys["userId"] = value(id(7));
  return value(keys);
}

value login() {
  object r;
  r["challenge"] = text(256);
  return result(r);
}
value status() {
  object r;
  r["status"] = value("trusted");
  return result(r);
}
value count(const char* key, double n) {
  object r;
  r[key] = number(n);
  return result(r);
}
value account() {
  object r;
  r["account"] = text(256);
  return result(r);
}
// The local id of announced song `i`: 20 digits.
std::string local_id(std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%020zu", i + 1);
  return text;
}
value registration(std::size_t songs) {
  object server_ids, upload_ids;
  for (std::size_t i = 0; i < songs; ++i) {
    server_ids[local_id(i)] = value(id(i));
    upload_ids[local_id(i)] = value(id(i + songs));
  }
  object instruction;
  instruction["offset"] = number(30000);
  instruction["length"] = number(8000);
  instruction["full"] = value(ids(songs, songs));
  instruction["part"] = value(ids(songs, songs));
  object r;
  r["songsIds"] = value(server_ids);
  r["songsUploadIds"] = value(upload_ids);
  r["fingerprint"] = value(instruction);
  r["preview"] = value(instruction);
  return result(r);
}
// `moods` moods, each related to each (weights of 17 digits), and each of
// `songs` songs in `per_song` of them.
value mood_map(std::size_t moods, std::size_t songs, std::size_t per_song) {
  array list;
  for (std::size_t m = 0; m < moods; ++m) {
    array relations;
    for (std::size_t other = 0; other < moods; ++other) {
      object relation;
      relation["mood"] = number(static_cast<double>(other));
      relation["relation"] = number(static_cast<double>(m * moods + other + 1) / 65537.0 / 3.0);
      relations.push_back(value(relation));
    }
    array members;
    for (std::size_t song = 0; song < songs; ++song)
      if ((song + m) % moods < per_song) members.push_back(value(id(song)));
    object mood;
    mood["relations"] = value(relations);
    mood["songs"] = value(members);
    list.push_back(value(mood));
  }
  object r;
  r["moods"] = value(list);
  return result(r);
}
value artworks(std::size_t songs) {
  array groups;
  for (std::size_t song = 0; song < songs; ++song) {
    array urls;
    for (int i = 0; i < 8; ++i) {
      object url;
      url["url"] = value("https://images.example/" + std::string(233, 'p'));
      url["width"] = number(1200);
      url["height"] = number(1200);
      urls.push_back(value(url));
    }
    object group;
    group["songIds"] = value(ids(1, song));
    group["urls"] = value(urls);
    groups.push_back(value(group));
  }
  object r;
  r["artworks"] = value(groups);
  return result(r);
}
value recognition() {
  object song;
  for (const char* key : {"title", "artist", "album", "genre"}) song[key] = text(1000);
  song["songId"] = value(id(1));
  object r;
  r["uploadedSongId"] = value(id(2));
  r["song"] = value(song);
  return result(r);
}
value tags(std::size_t songs) {
  object by_song;
  for (std::size_t i = 0; i < songs; ++i) {
    object four;
    for (const char* key : {"title", "artist", "album", "genre"}) four[key] = text(900);
    by_song[id(i)] = value(four);
  }
  object r;
  r["songs"] = value(by_song);
  return result(r);
}
value features() {
  object features, users;
  for (std::size_t i = 0; i < 256; ++i) {
    features[std::string(60, 'f') + std::to_string(1000 + i)] = text(256);
    users[id(i)] = text(256);
  }
  object r;
  r["account"] = text(256);
  r["features"] = value(features);
  r["users"] = value(users);
  return result(r);
}
value peers() {
  array list;
  for (std::size_t i = 0; i < 256; ++i) {
    object peer;
    peer["userId"] = value(id(i));
    peer["publicPort"] = number(55555);
    peer["privatePort"] = number(55555);
    peer["publicAddress"] = number(4294967295.0);
    array addresses;
    for (int a = 0; a < 8; ++a) addresses.push_back(number(4294967295.0));
    peer["privateAddresses"] = value(addresses);
    list.push_back(value(peer));
  }
  object r;
  r["account"] = text(256);
  r["p2pSessionId"] = value(id(3).substr(32));
  r["relayAddress"] = number(4294967295.0);
  r["relayPort"] = number(65535);
  r["peers"] = value(list);
  return result(r);
}
value hot_songs(std::size_t songs) {
  array weights;
  for (std::size_t i = 0; i < songs; ++i) weights.push_back(number(1.0 / 3.0 + i));
  object r;
  r["account"] = text(256);
  r["hotSongs"] = value(ids(songs));
  r["weights"] = value(weights);
  return result(r);
}
value social() {
  object data;
  data["url"] = value("https://social.example/" + std::string(2000, 'u'));
  object r;
  r["code"] = number(300);
  r["message"] = text(1000);
  r["data"] = value(data);
  return result(r);
}

}  // namespace honest

// Each method's reply is bounded by what its longest honest reply holds, in
// bytes and in values (each string, number, literal, array and object): a
// bound of its own for the methods whose replies hold no list (512 KB and
// 36,864 values, for the envelope, the result's keys and a list of
// reassigned songs), one that grows with what the request asks (the songs
// it names, the hot songs it wants) and, for the mood map, one that holds
// 256 moods each related to each. For every method: its longest honest
// reply is taken; a reply of exactly its bytes is read and one byte more
// fails the transfer; a reply of exactly its values is read and one value
// more is refused before it is parsed.
TEST_F(ReplyDispatchTest, EachMethodTakesItsLongestHonestReplyAndNothingPastItsBound) {
  using make_request = std::function<std::unique_ptr<json_request_base>(outcome&)>;
  auto with = [](auto* r) { return std::unique_ptr<json_request_base>(r); };
  auto songs_named = [](auto* r, std::size_t n) {
    r->songs() = honest::id_list(n);
    return std::unique_ptr<json_request_base>(r);
  };
  constexpr std::size_t kAny = 512u << 10, kAnyValues = 4096 + (512u << 10) / 16;
  struct row {
    const char* what;
    make_request request;
    int reply_id;
    picojson::value result;
    reply_bound bound;
    const char* failure = "none";
  };
  const row rows[] = {
      {"login",
       [&](outcome& o) { return with(new login_request(recorder(o), recorder(o, "reassign "))); },
       1,
       honest::login(),
       {kAny, kAnyValues}},
      {"login challenge",
       [&](outcome& o) {
         return with(new login_challenge_request(recorder(o), recorder(o, "reassign ")));
       },
       2,
       honest::status(),
       {kAny, kAnyValues}},
      {"upload_songs of 100 songs",
       [&](outcome& o) {
         auto* r = new upload_songs_request(recorder(o), recorder(o, "reassign "));
         for (std::size_t i = 0; i < 100; ++i) {
           upload_song_json_t song;
           song.localId = honest::local_id(i);
           r->songs().push_back(song);
         }
         return with(r);
       },
       3,
       honest::registration(100),
       {kAny + 100 * 1024, kAnyValues + 100 * 16}},
      {"upload_playlists",
       [&](outcome& o) {
         return with(new upload_playlists_request(recorder(o), recorder(o, "reassign ")));
       },
       4,
       honest::count("uploadedPlaylists", 100),
       {kAny, kAnyValues}},
      {"get_mood_map of 1,000 songs",
       [&](outcome& o) {
         return songs_named(new get_mood_map_request(recorder(o), recorder(o, "reassign ")), 1000);
       },
       5,
       honest::mood_map(256, 1000, 16),
       {kAny + 256 * 256 * 64 + 256 * 64 + 1000 * 4096,
        kAnyValues + 256 * 256 * 5 + 256 * 8 + 1000 * 64}},
      // The request names its songs by short ids: the service takes no
      // call over 1 MB.
      {"get_mood_map of 100,000 songs, as much as any reply holds",
       [&](outcome& o) {
         auto* r = new get_mood_map_request(recorder(o), recorder(o, "reassign "));
         for (std::size_t i = 0; i < 100000; ++i) r->songs().push_back("s" + std::to_string(i));
         return with(r);
       },
       5,
       honest::mood_map(256, 100000, 1),
       {16u << 20, 4096 + (16u << 20) / 16}},
      {"remove_songs of 1,000 songs",
       [&](outcome& o) {
         return songs_named(new remove_songs_request(recorder(o), recorder(o, "reassign ")), 1000);
       },
       6,
       honest::count("removedSongs", 1000),
       {kAny, kAnyValues}},
      {"upload_listens",
       [&](outcome& o) {
         return with(new upload_listens_request(recorder(o), recorder(o, "reassign ")));
       },
       7,
       honest::count("uploadedListens", 100),
       {kAny, kAnyValues}},
      {"get_artwork of 100 songs",
       [&](outcome& o) {
         return songs_named(new get_artwork_request(recorder(o), recorder(o, "reassign "), 0), 100);
       },
       8,
       honest::artworks(100),
       {kAny + 100 * 4096, kAnyValues + 100 * 64}},
      {"urgent get_artwork of 100 songs",
       [&](outcome& o) {
         return songs_named(
             new get_artwork_high_priority_request(recorder(o), recorder(o, "reassign "), 50), 100);
       },
       9,
       honest::artworks(100),
       {kAny + 100 * 4096, kAnyValues + 100 * 64}},
      {"artwork_preference",
       [&](outcome& o) {
         return with(new artwork_preference_request(recorder(o), recorder(o, "reassign ")));
       },
       10,
       honest::count("artworkPreferences", 1),
       {kAny, kAnyValues}},
      {"song_recognize",
       [&](outcome& o) {
         return with(new song_recognize_request(recorder(o), recorder(o, "reassign ")));
       },
       11,
       honest::recognition(),
       {kAny, kAnyValues}},
      {"get_tags of 100 songs",
       [&](outcome& o) {
         return songs_named(new get_tags_request(recorder(o), recorder(o, "reassign ")), 100);
       },
       12,
       honest::tags(100),
       {kAny + 100 * 4096, kAnyValues + 100 * 16}},
      {"account_register",
       [&](outcome& o) {
         return with(new account_register_request(recorder(o), recorder(o, "reassign ")));
       },
       13,
       honest::account(),
       {kAny, kAnyValues}},
      {"account_unregister",
       [&](outcome& o) {
         return with(new account_unregister_request(recorder(o), recorder(o, "reassign ")));
       },
       14,
       honest::account(),
       {kAny, kAnyValues}},
      {"account_set_features",
       [&](outcome& o) {
         return with(new account_set_features_request(recorder(o), recorder(o, "reassign ")));
       },
       15,
       honest::count("added", 256),
       {kAny, kAnyValues}},
      {"account_get_features of 256 devices and 256 features",
       [&](outcome& o) {
         auto* r = new account_get_features_request(recorder(o), recorder(o, "reassign "));
         r->get_users = true;
         return with(r);
       },
       16,
       honest::features(),
       {kAny, kAnyValues}},
      {"account_change_password",
       [&](outcome& o) {
         return with(new account_change_password_request(recorder(o), recorder(o, "reassign ")));
       },
       17,
       honest::account(),
       {kAny, kAnyValues}},
      {"get_account_online_peers of 256 devices",
       [&](outcome& o) {
         return with(new get_account_online_peers_request(recorder(o), recorder(o, "reassign ")));
       },
       18,
       honest::peers(),
       {kAny, kAnyValues}},
      {"get_song_peers of 256 devices",
       [&](outcome& o) {
         return with(new get_song_peers_request(recorder(o), recorder(o, "reassign ")));
       },
       19,
       honest::peers(),
       {kAny, kAnyValues}},
      {"account_get_hot_songs of 1,000 songs",
       [&](outcome& o) {
         auto* r = new account_get_hot_songs_request(recorder(o), recorder(o, "reassign "));
         r->set_hot_songs_limit(1000);
         return with(r);
       },
       20,
       honest::hot_songs(1000),
       {kAny + 1000 * 256, kAnyValues + 1000 * 4}},
      {"twitter",
       [&](outcome& o) { return with(new twitter_request(recorder(o), recorder(o, "reassign "))); },
       21,
       honest::social(),
       {kAny, kAnyValues}},
      {"facebook",
       [&](outcome& o) {
         return with(new facebook_request(recorder(o), recorder(o, "reassign ")));
       },
       22,
       honest::social(),
       {kAny, kAnyValues}},
      {"foursquare",
       [&](outcome& o) {
         return with(new foursquare_request(recorder(o), recorder(o, "reassign ")));
       },
       23,
       honest::social(),
       {kAny, kAnyValues}},
      {"last.fm",
       [&](outcome& o) {
         return with(new lastfm_request(recorder(o), recorder(o, "reassign "), 9));
       },
       24,
       honest::social(),
       {kAny, kAnyValues},
       "error 999999"},
      {"credentials",
       [&](outcome& o) {
         return with(new get_credentials_request(recorder(o), recorder(o, "reassign ")));
       },
       25,
       honest::social(),
       {kAny, kAnyValues}},
  };
  enable_error_log();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    outcome unused;
    const reply_bound bound = r.request(unused)->max_reply();
    EXPECT_EQ(bound.bytes, r.bound.bytes);
    EXPECT_EQ(bound.values, r.bound.values);
    const std::string honest = R"({"id":)" + std::to_string(r.reply_id) +
                               R"(,"jsonrpc":"2.0","result":)" + r.result.serialize() + "}";
    const std::size_t honest_values = scan_json(honest, kMaxJsonDepth).values;
    ASSERT_LE(honest.size(), bound.bytes);
    ASSERT_LE(honest_values, bound.values);
    // The honest reply with blanks to `bytes`, or with a list of zeros
    // inside its result to `values`.
    auto of_bytes = [&](std::size_t bytes) {
      return honest.substr(0, honest.size() - 1) + std::string(bytes - honest.size(), ' ') + "}";
    };
    auto of_values = [&](std::size_t values) {
      const std::size_t head = honest.find(R"("result":{)") + 10;
      std::string zeros;
      for (std::size_t i = honest_values + 2; i < values; ++i) zeros += "0,";
      if (!zeros.empty()) zeros.pop_back();
      return honest.substr(0, head) + R"("pad":[)" + zeros + "]," + honest.substr(head);
    };
    struct attempt {
      const char* what;
      std::string body;
      bool taken;
      std::string logged;  // on failure
    };
    const attempt attempts[] = {
        {"the longest honest reply", honest, true, ""},
        {"exactly its bytes", of_bytes(bound.bytes), true, ""},
        {"one byte more", of_bytes(bound.bytes + 1), false, "::transmit"},
        {"exactly its values", of_values(bound.values), true, ""},
        {"one value more", of_values(bound.values + 1), false,
         "more than " + std::to_string(bound.values) + " values"},
    };
    for (const attempt& a : attempts) {
      SCOPED_TRACE(a.what);
      ASSERT_LE(a.body.size(), a.taken ? bound.bytes : bound.bytes + 1);
      script(a.body);
      outcome out;
      ::testing::internal::CaptureStderr();
      const bool processed = r.request(out)->process_request();
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(processed, a.taken);
      // Every honest reply reassigns songs: the reassign function hears of
      // it first.
      const std::string taken = "response " + std::to_string(r.reply_id);
      const std::vector<std::string> expected =
          a.taken ? std::vector<std::string>{"reassign " + taken, taken}
                  : std::vector<std::string>{r.failure};
      EXPECT_EQ(out.calls, expected);
      if (!a.taken) EXPECT_NE(log.find(a.logged), std::string::npos) << log.substr(0, 2000);
    }
  }
}

// A reply within its method's bound that holds many small values (a
// megabyte of "{}," would take picojson about 30 times its size) is refused
// before it is parsed, and the log says why.
TEST_F(ReplyDispatchTest, AReplyOfManySmallValuesIsNoReply) {
  std::string artworks;
  while (artworks.size() < (1u << 20)) artworks += "{},";
  artworks.pop_back();
  const std::string body = R"({"id":8,"jsonrpc":"2.0","result":{"artworks":[)" + artworks + "]}}";
  script(body);
  outcome out;
  get_artwork_request request(recorder(out), recorder(out), 0);
  for (int i = 0; i < 1000; ++i) request.songs().push_back("s" + std::to_string(i));
  ASSERT_LE(body.size(), request.max_reply_bytes());
  enable_error_log();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(request.process_request());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
  EXPECT_NE(log.find("no usable reply to get_artwork (id 8): more than " +
                     std::to_string(request.max_reply().values) + " values"),
            std::string::npos)
      << log.substr(0, 2000);
}

// A mood map of more moods than a map holds, or a mood with more
// relations than there can be moods, is refused: the reply's bound is
// what the largest map holds, and the smart shuffle would walk every mood.
TEST_F(ReplyDispatchTest, AMoodMapOfMoreMoodsThanAMapHoldsIsNoReply) {
  auto moods = [](std::size_t count, std::size_t relations) {
    std::string list;
    for (std::size_t m = 0; m < count; ++m) {
      std::string related;
      for (std::size_t r = 0; r < relations; ++r)
        related += std::string(r ? "," : "") + R"({"mood":)" + std::to_string(r % count) +
                   R"(,"relation":0.5})";
      list += std::string(m ? "," : "") + R"({"relations":[)" + related + R"(],"songs":["s"]})";
    }
    return R"({"id":5,"jsonrpc":"2.0","result":{"moods":[)" + list + "]}}";
  };
  const std::size_t most = get_mood_map_request::max_moods;
  const struct {
    const char* what;
    std::string body;
    bool taken;
  } cases[] = {
      {"as many moods as a map holds", moods(most, 1), true},
      {"one mood more", moods(most + 1, 1), false},
      {"a mood related to each mood", moods(2, most), true},
      {"a mood of one relation more", moods(2, most + 1), false},
  };
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script(c.body);
    outcome out;
    get_mood_map_request request(recorder(out), recorder(out));
    request.songs() = {"s"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(request.process_request(), c.taken);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.calls, std::vector<std::string>{c.taken ? "response 5" : "none"});
    EXPECT_EQ(log.find("no usable reply to get_mood_map") != std::string::npos, !c.taken) << log;
  }
}

// A reply that lists more devices or features than an account holds is no
// usable reply (the Sync tab would list each device); the most an account
// holds are read.
TEST_F(ReplyDispatchTest, AnAccountOfMoreDevicesOrFeaturesThanOneHoldsIsNoReply) {
  auto entries = [](std::size_t n, const char* value) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%032zx", i);
      text += std::string(i ? "," : "") + "\"" + id + "\":\"" + value + "\"";
    }
    return "{" + text + "}";
  };
  const std::size_t most = account_get_features_request::max_account_devices;
  struct reply_case {
    const char* what;
    std::string result;
    bool usable;
  };
  const reply_case cases[] = {
      {"as many devices as an account holds",
       R"({"features":{},"users":)" + entries(most, "Linux Desktop") + "}", true},
      {"one device more", R"({"features":{},"users":)" + entries(most + 1, "Linux Desktop") + "}",
       false},
      {"one feature more",
       R"({"features":)" + entries(account_get_features_request::max_account_features + 1, "1") +
           R"(,"users":{}})",
       false},
      {"100,000 devices", R"({"features":{},"users":)" + entries(100000, "Linux Desktop") + "}",
       false},
  };
  enable_error_log();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.what);
    script(R"({"id":16,"jsonrpc":"2.0","result":)" + c.result + "}");
    outcome out;
    account_get_features_request request(recorder(out), recorder(out));
    request.get_users = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(request.process_request(), c.usable);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.calls, std::vector<std::string>{c.usable ? "response 16" : "none"});
    EXPECT_EQ(log.empty(), c.usable) << log.substr(0, 2000);
  }
}

// A call is answered by the service or fails: a reply that redirects it
// (with a body that would be a good answer, to a port that would answer
// too) is a failed transfer, and nothing reaches the other port.
TEST_F(ReplyDispatchTest, ARedirectIsAFailedCall) {
  const std::unique_ptr<stand_in::web_service> elsewhere =
      testing::start_stand_in(testing::service_settings::none);
  ASSERT_TRUE(elsewhere);
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    stand_in::scripted_reply redirect;
    redirect.status = status;
    redirect.body = R"({"id":8,"jsonrpc":"2.0","result":{"artworks":[]}})";
    redirect.content_type = std::string("application/json");
    redirect.headers = {{"Location", elsewhere->url("/service.php")}};
    ASSERT_TRUE(server_->script(redirect));
    outcome out;
    EXPECT_FALSE(artwork(out)->process_request());
    EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
    EXPECT_TRUE(elsewhere->requests().empty());
  }
}

// A reply that is the service's answer, refused for what it carries (an
// account of more devices than one holds, an id not of the service's
// form, a registration that leaves a song without ids, a mood map of more
// moods than a map holds), fails its request with one error line, but the
// service did answer: the connection keeps its state, neither lost (so no
// return is told after the next reply) nor back. A text that is no answer
// at all still counts as a lost connection.
TEST_F(ReplyDispatchTest, AnAnswerRefusedForWhatItCarriesKeepsTheConnectionState) {
  auto devices = [](std::size_t n) {
    std::string users;
    for (std::size_t i = 0; i < n; ++i)
      users += std::string(i ? "," : "") + "\"device-" + std::to_string(i) + "\":\"Laptop\"";
    return R"({"id":16,"jsonrpc":"2.0","result":{"features":{},"users":{)" + users + "}}}";
  };
  auto account = [&](outcome& out) {
    auto r = std::make_unique<account_get_features_request>(recorder(out), recorder(out));
    r->get_users = true;
    return std::unique_ptr<json_request_base>(r.release());
  };
  auto registration = [&](outcome& out) {
    auto r = std::make_unique<upload_songs_request>(recorder(out), recorder(out));
    upload_song_json_t song;
    song.localId = "1";
    r->songs().push_back(song);
    return std::unique_ptr<json_request_base>(r.release());
  };
  auto moods = [&](outcome& out) {
    auto r = std::make_unique<get_mood_map_request>(recorder(out), recorder(out));
    r->songs() = {"s"};
    return std::unique_ptr<json_request_base>(r.release());
  };
  std::string many_moods;
  for (std::size_t m = 0; m <= get_mood_map_request::max_moods; ++m)
    many_moods += std::string(m ? "," : "") + R"({"relations":[],"songs":["s"]})";
  const struct {
    const char* what;
    std::function<std::unique_ptr<json_request_base>(outcome&)> request;
    std::string body;
  } refused[] = {
      {"257 devices", account, devices(257)},
      {"1,350 devices", account, devices(1350)},
      {"an id of another form", account,
       R"({"id":16,"jsonrpc":"2.0","result":{"users":{"two\nlines":"Laptop"}}})"},
      {"a song without its ids", registration,
       R"({"id":3,"jsonrpc":"2.0","result":{"songsIds":{},"songsUploadIds":{}}})"},
      {"257 moods", moods, R"({"id":5,"jsonrpc":"2.0","result":{"moods":[)" + many_moods + "]}}"},
  };
  const std::string good = R"({"id":9,"jsonrpc":"2.0","result":{}})";
  enable_error_log();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    for (bool lost_before : {false, true}) {
      SCOPED_TRACE(lost_before ? "the connection lost before" : "the connection up before");
      script(lost_before ? "garbage" : good);
      outcome first;
      artwork(first)->process_request();
      ASSERT_EQ(json_request_base::connection_lost(), lost_before);
      told_listener told;
      scoped_listener<web_service_listener> wired(web_service_listener::slot(), told);
      script(c.body);
      outcome out;
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(c.request(out)->process_request());
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
      EXPECT_EQ(json_request_base::connection_lost(), lost_before);
      EXPECT_TRUE(told.calls.empty());
      std::size_t lines = 0;
      for (std::size_t at = log.find("ERROR:"); at != std::string::npos;
           at = log.find("ERROR:", at + 1))
        ++lines;
      EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
      EXPECT_NE(log.find("no usable reply to"), std::string::npos) << log.substr(0, 2000);
      // The next reply tells of a return only when the connection had been
      // lost before the refused answer.
      script(good);
      outcome next;
      EXPECT_TRUE(artwork(next)->process_request());
      EXPECT_EQ(told.count("restored"), lost_before ? 1 : 0);
    }
  }
}

// A reply whose id belongs to another method is no answer to the request.
TEST_F(ReplyDispatchTest, AReplyForAnotherMethodIsNoReply) {
  for (const char* id : {"1", "3", "11", "24"}) {
    script(std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
    outcome out;
    EXPECT_FALSE(artwork(out)->process_request()) << id;
    EXPECT_EQ(out.calls, std::vector<std::string>{"none"}) << id;
  }
}

TEST_F(ReplyDispatchTest, OtherErrorCodesLeaveTheAccount) {
  script(R"({"id":8,"jsonrpc":"2.0","error":{"code":1002,"message":"busy"}})");
  outcome out;
  EXPECT_TRUE(artwork(out)->process_request());
  EXPECT_EQ(out.calls, std::vector<std::string>{"error 1002"});
  EXPECT_EQ(settings_store::instance().get_string(settings_keys::user_id), "user-1");
}

TEST_F(ReplyDispatchTest, ConnectionLostIsSetByAFailureAndClearedByTheNextReply) {
  script("");
  outcome out;
  EXPECT_FALSE(artwork(out)->process_request());
  EXPECT_TRUE(json_request_base::connection_lost());
  // An error reply is a reply.
  script(R"({"id":8,"jsonrpc":"2.0","error":{"code":5,"message":"no"}})");
  EXPECT_TRUE(artwork(out)->process_request());
  EXPECT_FALSE(json_request_base::connection_lost());
}

// The social endpoint: its own URL, no connection-lost flag, no account
// reset, and hostile replies as failed transfers.
TEST_F(ReplyDispatchTest, SocialRepliesGoTheirOwnWay) {
  script("garbage", "/service.php");
  outcome first;
  EXPECT_FALSE(artwork(first)->process_request());
  ASSERT_TRUE(json_request_base::connection_lost());

  const struct {
    const char* body;
    bool result;
    const char* call;
  } cases[] = {
      {R"({"id":21,"jsonrpc":"2.0","result":{"code":300,"message":"m","data":{"url":"u"}}})", true,
       "response 21"},
      {R"({"id":21,"jsonrpc":"2.0","error":{"code":1001,"message":"who"}})", true, "error 1001"},
      {R"({"id":77,"jsonrpc":"2.0","result":{}})", false, "none"},
      {R"({"jsonrpc":"2.0","result":{}})", false, "none"},
      {"garbage", false, "none"},
      {"", false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script(c.body, "/social/service.php");
    outcome out;
    twitter_request share(recorder(out), json_request_base::handler());
    EXPECT_EQ(share.process_request(), c.result);
    EXPECT_EQ(out.calls, std::vector<std::string>{c.call});
  }
  EXPECT_TRUE(json_request_base::connection_lost());
  EXPECT_EQ(settings_store::instance().get_string(settings_keys::user_id), "user-1");
  const auto received = server_->requests();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().path, "/social/service.php");
}

// last.fm never hears (null, null) of a failed transfer: an error 999999
// with its scrobble id, also for a reply without "id".
TEST_F(ReplyDispatchTest, LastfmFailuresAreErrorsCarryingTheScrobbleId) {
  const struct {
    const char* body;
    const char* call;
  } cases[] = {
      {"", "error 999999"},
      {R"({"jsonrpc":"2.0","result":{"code":200}})", "error 999999"},
      {R"({"id":24,"jsonrpc":"2.0","error":{"code":4,"message":"no"}})", "error 4"},
      {R"({"id":24,"jsonrpc":"2.0","result":{"code":200}})", "response 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script(c.body, "/social/service.php");
    outcome out;
    lastfm_request scrobble(recorder(out), json_request_base::handler(), 31);
    scrobble.process_request();
    EXPECT_EQ(out.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(out.scrobble_id, 31u);
  }
}

}  // namespace
}  // namespace core2
