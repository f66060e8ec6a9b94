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
#include "json_rpc/signed_out_notice.h"
#include "json_rpc/web_service_listener.h"
#include "social/lastfm_request.h"
#include "social/share_requests.h"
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

// Each method's reply is bounded by what it can carry: a bound of its own
// for the methods whose replies carry no list of the request's length,
// and one that grows with the songs a request names (up to a bound for
// all). A reply one byte over its method's bound fails the transfer; one
// of exactly the bound is read.
TEST_F(ReplyDispatchTest, AReplyLongerThanItsMethodCanCarryFailsTheTransfer) {
  using make_request = std::function<std::unique_ptr<json_request_base>(outcome&)>;
  auto songs_named = [](std::size_t n) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back("s" + std::to_string(i));
    return ids;
  };
  struct row {
    const char* what;
    make_request request;
    int reply_id;
    std::string result;
    std::size_t bound;
  };
  const row rows[] = {
      {"the account's features",
       [](outcome& out) {
         return std::unique_ptr<json_request_base>(
             new account_get_features_request(recorder(out), recorder(out)));
       },
       16, R"({"features":{},"pad":"@"})", 512u << 10},
      {"the moods of 1,000 songs",
       [&](outcome& out) {
         auto r = std::make_unique<get_mood_map_request>(recorder(out), recorder(out));
         r->songs() = songs_named(1000);
         return std::unique_ptr<json_request_base>(r.release());
       },
       5, R"({"moods":[],"pad":"@"})", (512u << 10) + 1000 * 4096},
      {"the moods of 100,000 songs",
       [&](outcome& out) {
         auto r = std::make_unique<get_mood_map_request>(recorder(out), recorder(out));
         r->songs() = songs_named(100000);
         return std::unique_ptr<json_request_base>(r.release());
       },
       5, R"({"moods":[],"pad":"@"})", json_request_base::max_json_reply_bytes},
  };
  enable_error_log();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    outcome unused;
    EXPECT_EQ(r.request(unused)->max_reply_bytes(), r.bound);
    const std::string head =
        R"({"id":)" + std::to_string(r.reply_id) + R"(,"jsonrpc":"2.0","result":)";
    const std::string empty = head + r.result + "}";
    for (std::size_t over : {0, 1}) {
      SCOPED_TRACE(over);
      std::string body = empty;
      body.replace(body.find('@'), 1, std::string(r.bound + over - (empty.size() - 1), 'x'));
      ASSERT_EQ(body.size(), r.bound + over);
      script(body);
      outcome out;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(r.request(out)->process_request(), over == 0);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(out.calls, std::vector<std::string>{
                               over == 0 ? "response " + std::to_string(r.reply_id) : "none"});
      EXPECT_EQ(log.find("json_request_base::transmit") != std::string::npos, over == 1) << log;
    }
  }
}

// A reply within its method's bound that holds many small values (a
// megabyte of "{}," would take picojson about 30 times its size) is refused
// before it is parsed, and the log says why.
TEST_F(ReplyDispatchTest, AReplyOfManySmallValuesIsNoReply) {
  std::string moods;
  while (moods.size() < (1u << 20)) moods += "{},";
  moods.pop_back();
  const std::string body = R"({"id":5,"jsonrpc":"2.0","result":{"moods":[)" + moods + "]}}";
  script(body);
  outcome out;
  get_mood_map_request request(recorder(out), recorder(out));
  for (int i = 0; i < 1000; ++i) request.songs().push_back("s" + std::to_string(i));
  ASSERT_LE(body.size(), request.max_reply_bytes());
  enable_error_log();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(request.process_request());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
  EXPECT_NE(log.find("no usable reply to get_mood_map (id 5): more than " +
                     std::to_string(json_values_for(body.size())) + " values"),
            std::string::npos)
      << log.substr(0, 2000);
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
  stand_in::web_service_options options;
  options.test_hooks = true;
  stand_in::web_service elsewhere(options);
  std::string error;
  ASSERT_TRUE(elsewhere.start(&error)) << error;
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    stand_in::scripted_reply redirect;
    redirect.status = status;
    redirect.body = R"({"id":8,"jsonrpc":"2.0","result":{"artworks":[]}})";
    redirect.content_type = std::string("application/json");
    redirect.headers = {{"Location", elsewhere.url("/service.php")}};
    ASSERT_TRUE(server_->script(redirect));
    outcome out;
    EXPECT_FALSE(artwork(out)->process_request());
    EXPECT_EQ(out.calls, std::vector<std::string>{"none"});
    EXPECT_TRUE(elsewhere.requests().empty());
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
