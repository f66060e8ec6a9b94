// The stand-in program (webservice_server, a process of its own with its
// database file) against clients on 127.0.0.1 that mean it harm: a device
// that claims a catalogue song to replace its fingerprint, bodies and texts
// meant to fill its memory and its database, and connections that send
// their requests slowly or never finish them, or come in crowds from one
// address (other loopback addresses, 127.0.0.2 and on, play other
// clients).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>
#include <boost/filesystem.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/sqlite_file.h"
#include "testing/raw_connection.h"
#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "web_client/http_client.h"
#include "web_client/http_multipart_form_field.h"

namespace stand_in {
namespace {

using namespace std::chrono_literals;
using core2::http_client;
using core2::testing::wait_until;

using testing::raw_connection;
using testing::status_of;

// The service as a program with its database file and test hooks.
class HostileClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<core2::testing::child>(
        std::vector<std::string>{WEBSERVICE_SERVER_PATH, "--port", "0", "--db", db(),
                                 "--test-hooks"},
        dir_.file("webservice.log"));
    std::string line;
    const std::string prefix = "webservice: listening on ";
    ASSERT_TRUE(server_->wait_line(prefix, &line, 30s));
    base_ = line.substr(prefix.size());
    port_ = std::atoi(base_.substr(base_.rfind(':') + 1).c_str());
    ASSERT_GT(port_, 0);
    std::string reply;
    ASSERT_EQ(client_.post(base_ + "/test/seed", "application/json",
                           R"({"devices":["owner-1","stranger-1"]})", reply),
              0);
  }

  std::string db() { return dir_.file("service.sqlite"); }

  // A JSON-RPC call of `user`; the reply's "result" or "error" object
  // (null when the transfer failed: `status` then holds why).
  picojson::value call(const std::string& user, const std::string& method, picojson::object params,
                       int* status = nullptr) {
    params["userId"] = picojson::value(user);
    picojson::object envelope;
    envelope["id"] = picojson::value(7.0);
    envelope["jsonrpc"] = picojson::value("2.0");
    envelope["method"] = picojson::value(method);
    envelope["params"] = picojson::value(params);
    std::string reply;
    const int result =
        client_.post(base_ + (method == "social" ? "/social/service.php" : "/service.php"),
                     "application/json", picojson::value(envelope).serialize(), reply);
    if (status != nullptr) *status = result;
    picojson::value answer;
    if (result != 0 || !core2::parse_json(reply, answer)) return picojson::value();
    return answer.contains("result") ? answer.get("result") : answer.get("error");
  }

  // Registers Joni's "Blue" for `user`: its server and upload ids, and
  // whether the service asked for its fingerprint.
  void register_blue(const std::string& user, std::string* server_id, std::string* upload_id,
                     bool* asked) {
    picojson::object song;
    song["localId"] = picojson::value("1");
    song["title"] = picojson::value("Blue");
    song["artist"] = picojson::value("Joni");
    song["album"] = picojson::value("Blue");
    picojson::object params;
    params["songs"] = picojson::value(picojson::array{picojson::value(song)});
    const picojson::value result = call(user, "upload_songs", params);
    *server_id = result.get("songsIds").get("1").to_str();
    *upload_id = result.get("songsUploadIds").get("1").to_str();
    *asked = false;
    const picojson::value& full = result.get("fingerprint").get("full");
    if (full.is<picojson::array>())
      for (const picojson::value& id : full.get<picojson::array>())
        *asked = *asked || id.to_str() == *upload_id;
  }

  static core2::http_multipart_form_field_string* field(const std::string& name,
                                                        const std::string& value) {
    auto* f = new core2::http_multipart_form_field_string;
    f->set_name(name);
    f->set_value(value);
    return f;
  }
  static core2::http_multipart_form_field_binary* file(const std::string& bytes) {
    auto* f = new core2::http_multipart_form_field_binary;
    f->set_name("file");
    f->set_data(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return f;
  }

  // The played-song form of the player; the transfer's result.
  int upload_fingerprint(const std::string& user, const std::string& server_id,
                         const std::string& upload_id, const std::string& words) {
    std::vector<core2::http_multipart_form_field_base*> fields = {field("upload_id", upload_id),
                                                                  field("fp", "yes"),
                                                                  field("type", "fingerprint"),
                                                                  field("media_type", "fp"),
                                                                  file(words),
                                                                  field("user", user),
                                                                  field("action", "fingerprint"),
                                                                  field("song", server_id)};
    std::string reply;
    return client_.post_multipart(base_ + "/upload_service.php", fields, reply);
  }

  // An identification of `words` as the player makes it: the recognition
  // form, then "song_recognize"; the server id of the song it answers ("":
  // none).
  std::string recognise(const std::string& user, const std::string& upload_id,
                        const std::string& words, int* upload_status = nullptr) {
    std::vector<core2::http_multipart_form_field_base*> fields = {
        field("media_type", "fp"), file(words), field("user", user), field("action", "recognize"),
        field("song", upload_id)};
    std::string reply;
    const int status = client_.post_multipart(base_ + "/upload_service.php", fields, reply);
    if (upload_status != nullptr) *upload_status = status;
    picojson::object params;
    params["songId"] = picojson::value(upload_id);
    params["media_type"] = picojson::value("fp");
    const picojson::value song = call(user, "song_recognize", params).get("song");
    return song.contains("songId") ? song.get("songId").to_str() : "";
  }

  // One number a query of the database file answers, -1 when no number
  // comes (the service keeps running; the file is read beside it).
  std::int64_t query(const orm::bound_sql& sql) {
    const std::vector<std::string> rows = core2::testing::query_file(db(), sql);
    if (rows.empty()) return -1;
    char* end = nullptr;
    const long long n = std::strtoll(rows[0].c_str(), &end, 10);
    return end != rows[0].c_str() && *end == '\0' ? n : -1;
  }

  // The sockets the service process holds (its listening socket and every
  // connection it took).
  int service_sockets() {
    int n = 0;
    boost::system::error_code ec;
    const boost::filesystem::path fds("/proc/" + std::to_string(server_->pid()) + "/fd");
    for (boost::filesystem::directory_iterator it(fds, ec), end; !ec && it != end;
         it.increment(ec)) {
      const boost::filesystem::path target = boost::filesystem::read_symlink(it->path(), ec);
      if (!ec && target.string().compare(0, 7, "socket:") == 0) ++n;
    }
    return n;
  }

  core2::testing::temp_dir dir_;
  std::unique_ptr<core2::testing::child> server_;
  std::string base_;
  int port_ = 0;
  http_client client_;
};

// Fingerprint words that no other test song shares: 400 words from a seed.
std::string words_from(std::uint32_t seed) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1664525u + 1013904223u;
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(seed >> (8 * b));
  }
  return bytes;
}

// A device that registers a catalogue song's title, artist and album gets
// the song's server id and an upload id of its own, but cannot replace the
// song's fingerprint: recognition still answers the song for its own words
// and not for the device's.
TEST_F(HostileClientsTest, ACatalogueSongsFingerprintCannotBeReplacedByAnotherDevice) {
  std::string song, owners_upload, strangers_upload;
  bool asked = false;
  register_blue("owner-1", &song, &owners_upload, &asked);
  ASSERT_FALSE(song.empty());
  EXPECT_TRUE(asked);
  const std::string blue = words_from(1), other = words_from(2);
  ASSERT_EQ(upload_fingerprint("owner-1", song, owners_upload, blue), 0);

  std::string same_song;
  register_blue("stranger-1", &same_song, &strangers_upload, &asked);
  EXPECT_EQ(same_song, song);
  EXPECT_NE(strangers_upload, owners_upload);
  EXPECT_FALSE(asked) << "the service asks for a fingerprint it holds";
  EXPECT_EQ(upload_fingerprint("stranger-1", song, strangers_upload, other), 409);
  EXPECT_EQ(
      query({"SELECT fingerprint = CAST(? AS BLOB) FROM songs WHERE server_id = ?", {blue, song}}),
      1);
  EXPECT_EQ(recognise("stranger-1", "0123456789abcdef0123456789abcdef", blue), song);
  EXPECT_EQ(recognise("stranger-1", "fedcba9876543210fedcba9876543210", other), "");

  // Nor may the owner replace it; sending the same words again (a reply
  // that was lost) is no error.
  EXPECT_EQ(upload_fingerprint("owner-1", song, owners_upload, other), 409);
  EXPECT_EQ(upload_fingerprint("owner-1", song, owners_upload, blue), 0);
  EXPECT_EQ(
      query({"SELECT fingerprint = CAST(? AS BLOB) FROM songs WHERE server_id = ?", {blue, song}}),
      1);
}

// A JSON body beyond about a megabyte is refused: before it is sent when
// its Content-Length announces it, as soon as it goes beyond when it comes
// in chunks. The service takes in no more than its cap and the socket
// buffers (far below what is sent).
TEST_F(HostileClientsTest, BodiesBeyondTheCapAreRefusedWithoutBeingTakenIn) {
  {
    raw_connection announced(port_);
    ASSERT_TRUE(announced.connected());
    ASSERT_TRUE(
        announced.send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/json\r\n"
                            "Content-Length: 67108864\r\n\r\n{\"id\":1,"));
    EXPECT_EQ(status_of(announced.answer(10s)), 413);
  }
  {
    raw_connection chunked(port_);
    ASSERT_TRUE(chunked.connected());
    ASSERT_TRUE(
        chunked.send_text("POST /social/service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string piece(1u << 20, ' ');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    const std::string chunk = size_line + piece + "\r\n";
    std::size_t sent = 0;
    while (sent < (64u << 20) && chunked.send_text(chunk)) sent += piece.size();
    EXPECT_LT(sent, 32u << 20) << "the service took in the whole body";
    EXPECT_EQ(status_of(chunked.answer(10s)), 413);
  }
  // A body within the cap is answered as ever.
  int status = 0;
  const picojson::value result = call("owner-1", "upload_listens", {}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result.get("code").to_str(), "-32602");
}

// One small body of nested arrays or objects, sent with no log-in, is a
// parse error: the service keeps running and answers the next call.
TEST_F(HostileClientsTest, ASmallDeeplyNestedBodyEndsNothing) {
  const std::string arrays = std::string(1000, '[') + std::string(1000, ']');
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += "{\"\":";
  objects += "1" + std::string(1000, '}');
  for (const std::string& deep : {arrays, objects}) {
    const std::string body = R"({"id":7,"method":"get_tags","params":{"x":)" + deep + "}}";
    SCOPED_TRACE(std::to_string(body.size()) + " bytes: " + body.substr(0, 60));
    std::string reply;
    ASSERT_EQ(client_.post(base_ + "/service.php", "application/json", body, reply), 0);
    picojson::value answer;
    ASSERT_TRUE(core2::parse_json(reply, answer)) << reply;
    EXPECT_EQ(answer.get("error").get("code").to_str(), "-32700");
  }
  int status = 0;
  const picojson::value result = call("owner-1", "upload_listens", {}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result.get("code").to_str(), "-32602");
}

// Every text the service stores is bounded: a call that brings a longer
// one is refused whole; the social posts an owner sends are kept to the
// last hundred, and its playlists and an account's features are bounded.
TEST_F(HostileClientsTest, StoredTextsAreBounded) {
  const std::string long_text(900 * 1024, 'm');
  const std::string fair_text(4096, 'f');
  auto share = [&](const std::string& message) {
    picojson::object entry;
    entry["title"] = picojson::value("Blue");
    entry["artist"] = picojson::value("Joni");
    picojson::object params;
    params["method"] = picojson::value("share");
    params["socialNetwork"] = picojson::value("facebook");
    params["socialMsg"] = picojson::value(message);
    params["songs"] = picojson::value(picojson::array{picojson::value(entry)});
    return call("owner-1", "social", params);
  };
  auto playlist = [&](const std::string& name, const std::string& song) {
    picojson::object list;
    list["name"] = picojson::value(name);
    list["songs"] = picojson::value(picojson::array{picojson::value(song)});
    picojson::object params;
    params["playlists"] = picojson::value(picojson::array{picojson::value(list)});
    return call("owner-1", "upload_playlists", params);
  };
  auto account = [&](const std::string& name, const std::string& device) {
    picojson::object params;
    params["account"] = picojson::value(name);
    params["password"] = picojson::value(1234.0);
    params["deviceId"] = picojson::value(device);
    params["e-mail"] = picojson::value("joni@example.org");
    return call("stranger-1", "account_register", params);
  };
  const struct {
    const char* what;
    std::function<picojson::value()> call;
  } refused[] = {
      {"a long message", [&] { return share(long_text); }},
      {"a long playlist name", [&] { return playlist(long_text, "s1"); }},
      {"a long song id in a playlist", [&] { return playlist("Road", long_text); }},
      {"a long account name", [&] { return account(long_text, "desk"); }},
      {"a long device name", [&] { return account("joni", long_text); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call().get("code").to_str(), "-32602");
  }
  EXPECT_EQ(share(fair_text).get("code").to_str(), "200");
  EXPECT_EQ(playlist(fair_text, fair_text).get("uploadedPlaylists").to_str(), "1");
  EXPECT_EQ(account(fair_text, fair_text).get("account").to_str(), fair_text);
  for (int i = 0; i < 150; ++i)
    ASSERT_EQ(share("post " + std::to_string(i)).get("code").to_str(), "200");

  EXPECT_EQ(query("SELECT COUNT(*) FROM social_posts"), 100);
  EXPECT_EQ(query("SELECT COUNT(*) FROM social_posts WHERE message = 'post 149'"), 1);
  EXPECT_EQ(query("SELECT MAX(length(message)) FROM social_posts"), 8);
  EXPECT_EQ(query("SELECT MAX(length(name) + length(songs)) FROM playlists"), 4096 + 4100);
  EXPECT_EQ(query("SELECT MAX(length(name)) FROM accounts"), 4096);
  EXPECT_EQ(query("SELECT MAX(length(name)) FROM devices"), 4096);

  // Nor can an owner gather playlists or features without end.
  picojson::array lists;
  for (int i = 0; i < 1200; ++i) {
    picojson::object list;
    list["name"] = picojson::value("list " + std::to_string(i));
    list["songs"] = picojson::value(picojson::array{picojson::value("s1")});
    lists.push_back(picojson::value(list));
  }
  picojson::object params;
  params["playlists"] = picojson::value(lists);
  // The last thousand are kept.
  EXPECT_EQ(call("owner-1", "upload_playlists", params).get("uploadedPlaylists").to_str(), "1200");
  EXPECT_EQ(query("SELECT COUNT(*) FROM playlists"), 1000);
  EXPECT_EQ(query("SELECT COUNT(*) FROM playlists WHERE name IN ('list 199', 'list 200')"), 1);
  // An existing one is still replaced.
  EXPECT_EQ(playlist("list 1199", "s2").get("uploadedPlaylists").to_str(), "1");
  EXPECT_EQ(query("SELECT COUNT(*) FROM playlists WHERE name = 'list 1199' AND songs LIKE "
                  "'%s2%'"),
            1);
  EXPECT_EQ(query("SELECT COUNT(*) FROM playlists"), 1000);
  picojson::object features;
  for (int i = 0; i < 300; ++i) features["feature " + std::to_string(i)] = picojson::value("on");
  params.clear();
  params["add"] = picojson::value(features);
  EXPECT_EQ(call("stranger-1", "account_set_features", params).get("added").to_str(), "256");
  EXPECT_EQ(query("SELECT COUNT(*) FROM features"), 256);

  // A recognition upload is a recording's words, not a store.
  int status = 0;
  recognise("owner-1", "00112233445566778899aabbccddeeff", std::string(1u << 20, 'w'), &status);
  EXPECT_EQ(status, 413);
  EXPECT_EQ(query("SELECT COUNT(*) FROM fingerprints"), 0);
}

// Forty connections from four addresses that send part of their headers
// and then nothing, and one that sends its body a byte now and then, do
// not keep other clients waiting; the service ends each of them within its
// time limits, and the addresses are served again afterwards.
TEST_F(HostileClientsTest, SlowConnectionsDoNotHoldTheService) {
  const char* const kSources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  const int before = service_sockets();
  std::vector<std::unique_ptr<raw_connection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<raw_connection>(port_, kSources[i % 4]));
    ASSERT_TRUE(slow.back()->send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\nCont"));
  }
  raw_connection trickling(port_, "127.0.0.6");
  ASSERT_TRUE(
      trickling.send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n"));
  // Held by the service (more of them than it had workers).
  ASSERT_TRUE(wait_until([&] { return service_sockets() >= before + 30; }, 30s, 20ms))
      << "the service did not take the connections";

  std::atomic<bool> answered{false};
  int status = -1;
  std::thread normal([&] {
    http_client own;
    std::string reply;
    status = own.post(base_ + "/service.php", "application/json",
                      R"({"id":1,"jsonrpc":"2.0","method":"login","params":{}})", reply);
    answered = true;
  });
  const bool in_time = wait_until([&] { return answered.load(); }, 5s);
  // The trickle goes on until the service ends it, a byte whenever the
  // service has said nothing for 200 ms.
  const auto until = std::chrono::steady_clock::now() + 20s;
  bool trickle_ended = false;
  while (!trickle_ended && std::chrono::steady_clock::now() < until) {
    if (trickling.readable_within(200ms)) {
      trickling.answer(1s, &trickle_ended);
      break;
    }
    if (!trickling.send_text("{")) trickle_ended = true;
  }
  int ended = 0;
  for (auto& connection : slow) {
    bool over = false;
    connection->answer(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    until - std::chrono::steady_clock::now()),
                                1ms),
                       &over);
    ended += over ? 1 : 0;
  }
  normal.join();
  EXPECT_TRUE(in_time) << "a normal call waited for the slow connections";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(trickle_ended) << "a body sent a byte at a time kept its connection";
  EXPECT_EQ(ended, 40) << "connections that never finished their headers were kept";
  for (const char* source : kSources) {
    raw_connection again(port_, source);
    ASSERT_TRUE(again.send_text("GET /test/count?table=devices HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(status_of(again.answer(10s)), 200) << source << " is still counted as busy";
  }
}

// Two hundred connections from twenty addresses (ten each, under the bound
// of one address), far more than the service has workers, that send their
// requests a byte a second: half of them never finish their headers, half
// their bodies. A normal call made after all of them is answered at once,
// not after the slow senders had their full time: while many workers wait
// for requests still arriving, those that have waited longest are cut.
TEST_F(HostileClientsTest, ManySlowSendersFromManyAddressesDoNotHoldTheService) {
  constexpr int kAddresses = 20;
  constexpr int kSenders = 200;
  const int before = service_sockets();
  std::vector<std::string> sources;
  for (int i = 0; i < kAddresses; ++i) sources.push_back("127.0.0." + std::to_string(10 + i));
  const std::string body_head =
      "POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
  std::vector<std::unique_ptr<raw_connection>> slow;
  for (int i = 0; i < kSenders; ++i) {
    slow.push_back(std::make_unique<raw_connection>(port_, sources[i % kAddresses].c_str()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send_text(i % 2 ? body_head : "POST /service.php HTTP/1.1\r\nHo"));
  }
  // Every worker is taken (the service's 64), the rest wait for one.
  ASSERT_TRUE(wait_until([&] { return service_sockets() >= before + 64; }, 30s, 20ms))
      << "the service did not take the connections";

  std::atomic<bool> answered{false};
  int status = -1;
  std::chrono::steady_clock::duration waited{};
  std::thread normal([&] {
    const auto asked = std::chrono::steady_clock::now();
    http_client own;
    std::string reply;
    status = own.post(base_ + "/service.php", "application/json",
                      R"({"id":1,"jsonrpc":"2.0","method":"login","params":{}})", reply);
    waited = std::chrono::steady_clock::now() - asked;
    answered = true;
  });
  // A byte a second on every connection until the call is answered.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!answered && std::chrono::steady_clock::now() < until) {
    if (wait_until([&] { return answered.load(); }, 1s)) break;
    for (auto& connection : slow) connection->send_text(" ");
  }
  normal.join();
  EXPECT_EQ(status, 0);
  // The slow senders' full time would be several seconds for each round of
  // 64 workers (the call used to wait 6-10 s).
  EXPECT_LT(waited, 3s) << "a normal call waited "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                        << " ms for the slow senders";
  std::printf("a normal call behind %d slow senders was answered in %lld ms\n", kSenders,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
  // Each is ended (civetweb says 400 to headers it gave up on), none served.
  int ended = 0;
  int served = 0;
  for (auto& connection : slow) {
    bool over = false;
    const std::string said =
        connection->answer(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now()),
                                    1ms),
                           &over);
    ended += over ? 1 : 0;
    served += status_of(said) == 200 ? 1 : 0;
  }
  EXPECT_EQ(ended, kSenders) << "slow senders were kept";
  EXPECT_EQ(served, 0) << "requests that never arrived whole were served";
}

// One address that opens two hundred connections and sends their requests a
// byte at a time (a client that means to take every worker): the service
// keeps sixteen of them (here held by a stalling reply, so that they stay
// open while the test looks) and ends every one beyond them unread and
// unanswered; other addresses are served meanwhile. The connections it
// ended or that went away are not counted any more.
TEST_F(HostileClientsTest, OneAddressGetsNoMoreThanSixteenConnections) {
  constexpr int kPerAddress = 16;
  constexpr int kCrowd = 200;
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string count = "GET /test/count?table=devices HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string reply;
  ASSERT_EQ(client_.post(base_ + "/test/script", "application/json",
                         R"({"path":"/hold","stall":true,"times":0})", reply),
            0);
  // Calls that end free their places: more of them than the bound, one
  // after the other, are all answered.
  for (int i = 0; i < 2 * kPerAddress; ++i) {
    raw_connection call(port_, "127.0.0.2");
    ASSERT_TRUE(call.send_text(count));
    ASSERT_EQ(status_of(call.answer(10s)), 200) << "call " << i;
  }
  // Sixteen held: each has its answer's head, and then nothing.
  std::vector<std::unique_ptr<raw_connection>> crowd;
  for (int i = 0; i < kPerAddress; ++i) {
    crowd.push_back(std::make_unique<raw_connection>(port_, "127.0.0.2"));
    ASSERT_TRUE(crowd.back()->send_text(hold));
    ASSERT_EQ(status_of(crowd.back()->answer(10s, nullptr, true)), 200);
  }
  // The rest drip their first byte, and then would go on.
  for (int i = kPerAddress; i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<raw_connection>(port_, "127.0.0.2"));
    ASSERT_TRUE(crowd.back()->connected());
    crowd.back()->send_text("G");
  }
  int beyond_ended = 0;
  int beyond_answered = 0;
  for (int i = kPerAddress; i < kCrowd; ++i) {
    bool ended = false;
    const std::string answer = crowd[i]->answer(10s, &ended);
    beyond_ended += ended ? 1 : 0;
    beyond_answered += answer.empty() ? 0 : 1;
  }
  EXPECT_EQ(beyond_ended, kCrowd - kPerAddress) << "connections beyond the bound were kept";
  EXPECT_EQ(beyond_answered, 0);
  int held = 0;
  for (int i = 0; i < kPerAddress; ++i) held += crowd[i]->readable_within(0ms) ? 0 : 1;
  EXPECT_EQ(held, kPerAddress) << "the service ended connections within the bound";
  // Another address is served all the while.
  const picojson::value login = call("owner-1", "login", {});
  EXPECT_TRUE(login.contains("userId")) << login.serialize();

  // A third address: its connections beyond the bound, and those whose
  // headers never came, end; then it is served again.
  std::vector<std::unique_ptr<raw_connection>> waiting;
  for (int i = 0; i < 3 * kPerAddress; ++i) {
    waiting.push_back(std::make_unique<raw_connection>(port_, "127.0.0.3"));
    waiting.back()->send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\nCont");
  }
  int ended = 0;
  for (auto& connection : waiting) {
    bool over = false;
    connection->answer(30s, &over);
    ended += over ? 1 : 0;
  }
  EXPECT_EQ(ended, 3 * kPerAddress);
  raw_connection again(port_, "127.0.0.3");
  ASSERT_TRUE(again.send_text(count));
  EXPECT_EQ(status_of(again.answer(10s)), 200) << "ended connections are still counted";
}

// A request sent over a raw connection at a steady rate, a slice at a
// time, as a slow line delivers it.
class paced_request {
 public:
  paced_request(int port, std::string request, std::size_t bytes_per_second,
                const char* source = "127.0.0.1")
      : _connection(port, source), _request(std::move(request)), _rate(bytes_per_second) {}

  // Sends what is due by `elapsed` since the start; false once it is all
  // sent, or the service has answered or ended the connection.
  bool step(std::chrono::steady_clock::duration elapsed) {
    if (_sent == _request.size() || _connection.readable_within(0ms)) return false;
    const double due = std::chrono::duration<double>(elapsed).count() * static_cast<double>(_rate);
    const std::size_t until = std::min(_request.size(), static_cast<std::size_t>(due));
    if (until > _sent) {
      if (!_connection.send_text(_request.substr(_sent, until - _sent))) return false;
      _sent = until;
    }
    return _sent < _request.size();
  }
  bool all_sent() const { return _sent == _request.size(); }
  std::size_t size() const { return _request.size(); }
  raw_connection& connection() { return _connection; }

 private:
  raw_connection _connection;
  std::string _request;
  std::size_t _rate;
  std::size_t _sent = 0;
};

// A form of the player around `words` (its file part) as one request: the
// text fields before the file part, then those after it.
std::string form_request(const std::vector<std::pair<std::string, std::string>>& before,
                         const std::string& words,
                         const std::vector<std::pair<std::string, std::string>>& after) {
  const std::string boundary = "------------------------harmovanta7c1f";
  auto fields = [&](const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text;
    for (const auto& f : list)
      text += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first +
              "\"\r\n\r\n" + f.second + "\r\n";
    return text;
  };
  const std::string body = fields(before) + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                           words + "\r\n" + fields(after) + "--" + boundary + "--\r\n";
  return "POST /upload_service.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
         "multipart/form-data; boundary=" +
         boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The player's recognition form around `words`, as one request.
std::string recognition_request(const std::string& user, const std::string& upload_id,
                                const std::string& words) {
  return form_request({{"media_type", "fp"}}, words,
                      {{"user", user}, {"action", "recognize"}, {"song", upload_id}});
}

// The player's played-song form around `words`, as one request.
std::string played_song_request(const std::string& user, const std::string& server_id,
                                const std::string& upload_id, const std::string& words) {
  return form_request(
      {{"upload_id", upload_id}, {"fp", "yes"}, {"type", "fingerprint"}, {"media_type", "fp"}},
      words, {{"user", user}, {"action", "fingerprint"}, {"song", server_id}});
}

// Fingerprint words of `bytes` bytes from a seed.
std::string words_of_size(std::uint32_t seed, std::size_t bytes) {
  std::string words;
  while (words.size() < bytes) words += words_from(seed++);
  words.resize(bytes);
  return words;
}

// Sends every request at its rate side by side; `beside` runs between the
// slices. Waits for the service between them (its answer, or 20 ms).
void send_side_by_side(
    std::vector<paced_request*> requests, const std::function<void()>& beside = [] {}) {
  const auto start = std::chrono::steady_clock::now();
  for (bool sending = true; sending;) {
    sending = false;
    for (paced_request* r : requests)
      sending = r->step(std::chrono::steady_clock::now() - start) || sending;
    beside();
    if (sending) requests.front()->connection().readable_within(20ms);
  }
}

// Bodies on a slow but honest line take longer than a fixed time would
// allow, and are taken: the player's recognition form of 48 KB of words
// and a registration of a hundred songs (40 KB of JSON), each at
// 64 kbit/s (six seconds), side by side.
TEST_F(HostileClientsTest, SlowHonestBodiesAreTaken) {
  std::string songs;
  for (int i = 0; i < 100; ++i)
    songs +=
        std::string(i == 0 ? "" : ",") + R"({"localId":")" + std::to_string(i) +
        R"(","title":"A song whose title is long enough to fill a line )" + std::to_string(i) +
        R"(","artist":"An artist with a long name of her own",)" +
        R"("album":"An album of that artist, with its long name too","genre":"Folk",)" +
        R"("duration":215000,"year":1971,"track":)" + std::to_string(i % 12) +
        R"(,"fileSize":5120000,"path":"/home/joni/Music/An artist with a long name of her own/An album of that artist, with its long name too/A song whose title is long enough.mp3"})";
  const std::string json = R"({"id":3,"jsonrpc":"2.0","method":"upload_songs","params":{)"
                           R"("userId":"owner-1","songs":[)" +
                           songs + "]}}";
  ASSERT_GT(json.size(), 40000u);
  paced_request registration(port_,
                             "POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/json\r\nContent-Length: " +
                                 std::to_string(json.size()) + "\r\n\r\n" + json,
                             8000);
  paced_request form(port_,
                     recognition_request("owner-1", "00112233445566778899aabbccddeeff",
                                         words_of_size(11, 48 * 1024)),
                     8000);
  send_side_by_side({&registration, &form});
  EXPECT_TRUE(registration.all_sent()) << "the registration was ended";
  EXPECT_TRUE(form.all_sent()) << "the form was ended";
  const std::string answer = registration.connection().answer(10s);
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(answer.find("\"songsIds\""), std::string::npos) << answer.substr(0, 200);
  EXPECT_EQ(status_of(form.connection().answer(10s)), 200);
  EXPECT_EQ(query("SELECT COUNT(*) FROM uploads"), 100);
  EXPECT_EQ(query("SELECT SUM(length(data)) FROM fingerprints"), 48 * 1024);
}

// Under a drip (thirty connections from three addresses that send a body
// a byte every 200 ms, and as each is ended another comes), bodies are
// ended by their rate: the drips go, while a 4 KB recognition form at
// 64 kbit/s and one of 256 KB at 4 Mbit/s (each half a second) are taken.
TEST_F(HostileClientsTest, UnderADripBodiesAreEndedByTheirRateNotTheirAge) {
  const char* const kSources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  const std::string drip_head =
      "POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
  std::vector<std::unique_ptr<raw_connection>> drips;
  int opened = 0;
  // Drips that were ended are replaced; every 200 ms each sends a byte.
  auto keep_dripping = [&, last = std::chrono::steady_clock::time_point()]() mutable {
    for (auto& d : drips) {
      if (d && !d->readable_within(0ms)) continue;
      d = std::make_unique<raw_connection>(port_, kSources[opened++ % 3]);
      d->send_text(drip_head);
    }
    while (drips.size() < 30) {
      drips.push_back(std::make_unique<raw_connection>(port_, kSources[opened++ % 3]));
      drips.back()->send_text(drip_head);
    }
    if (std::chrono::steady_clock::now() - last < 200ms) return;
    last = std::chrono::steady_clock::now();
    for (auto& d : drips) d->send_text(" ");
  };
  keep_dripping();
  // The crowd is there: more bodies being read than the crowd's bound, and
  // the first drips ended by it.
  ASSERT_TRUE(wait_until(
      [&] {
        keep_dripping();
        return opened > 40;
      },
      30s, 20ms))
      << "no drip was ended";

  paced_request small(port_,
                      recognition_request("owner-1", "aa112233445566778899aabbccddeeff",
                                          words_of_size(21, 4 * 1024)),
                      8000);
  paced_request large(port_,
                      recognition_request("stranger-1", "bb112233445566778899aabbccddeeff",
                                          words_of_size(31, 256 * 1024)),
                      500000);
  const int opened_before = opened;
  send_side_by_side({&small, &large}, keep_dripping);
  EXPECT_TRUE(small.all_sent()) << "the 4 KB form at 64 kbit/s was ended";
  EXPECT_TRUE(large.all_sent()) << "the 256 KB form at 4 Mbit/s was ended";
  EXPECT_EQ(status_of(small.connection().answer(10s)), 200);
  EXPECT_EQ(status_of(large.connection().answer(10s)), 200);
  EXPECT_GT(opened, opened_before) << "the drips were not ended meanwhile";
  EXPECT_EQ(query("SELECT COUNT(*) FROM fingerprints"), 2);
  // A normal call is answered beside them.
  const picojson::value tags = call("owner-1", "get_tags", {});
  EXPECT_TRUE(tags.contains("songs")) << tags.serialize();
}

// Another program's change of the service's database file (as an hour
// passing looks to the rows stamped with the time); false when it failed.
bool change_file(const std::string& db_file, const char* sql) {
  sqlite3* db = nullptr;
  bool done = sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (done) sqlite3_busy_timeout(db, 10000);
  done = done && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// A device's lookups (a p2p session id each) keep its last 64 ids, and
// recognition uploads never asked about go after their hour, as do
// sessions: another owner's records are not pushed out by a busy one, and
// go once their time is over.
TEST_F(HostileClientsTest, SessionsAndUploadsAreBoundedAndGoAfterTheirHour) {
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(call("owner-1", "get_account_online_peers", {}).contains("p2pSessionId"));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(call("stranger-1", "get_account_online_peers", {}).contains("p2pSessionId"));
  int status = -1;
  recognise("stranger-1", "aa112233445566778899aabbccddeeff", std::string(3000, 'a'), &status);
  ASSERT_EQ(status, 0);
  auto sessions_of = [&](const std::string& owner) {
    return query({"SELECT COUNT(*) FROM p2p_sessions WHERE owner = ?", {owner}});
  };
  EXPECT_EQ(sessions_of("d:owner-1"), 64);
  EXPECT_EQ(sessions_of("d:stranger-1"), 3);

  // The stranger's records are two hours old.
  ASSERT_TRUE(change_file(db(),
                          "UPDATE p2p_sessions SET created = created - 7200 WHERE owner = "
                          "'d:stranger-1'; UPDATE fingerprints SET stored = stored - 7200"));
  // An upload the stranger never asks about.
  std::vector<core2::http_multipart_form_field_base*> fields = {
      field("media_type", "fp"), file(std::string(3000, 'b')), field("user", "stranger-1"),
      field("action", "recognize"), field("song", "bb112233445566778899aabbccddeeff")};
  std::string reply;
  ASSERT_EQ(client_.post_multipart(base_ + "/upload_service.php", fields, reply), 0);
  ASSERT_TRUE(change_file(db(), "UPDATE fingerprints SET stored = stored - 7200"));
  ASSERT_TRUE(call("owner-1", "get_account_online_peers", {}).contains("p2pSessionId"));
  recognise("owner-1", "cc112233445566778899aabbccddeeff", std::string(3000, 'c'), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(sessions_of("d:owner-1"), 64);
  EXPECT_EQ(sessions_of("d:stranger-1"), 0);
  EXPECT_EQ(query("SELECT COUNT(*) FROM fingerprints WHERE owner = 'd:stranger-1'"), 0);
  EXPECT_EQ(query("SELECT COUNT(*) FROM fingerprints WHERE owner = 'd:owner-1'"), 1);
}

// What an owner stores with every call is bounded: its last 20,000 listens
// are kept (the newest), and its artwork choices for 20,000 songs (a
// song's choice is still replaced beyond them); another owner is not held.
TEST_F(HostileClientsTest, AnOwnersListensAndArtworkChoicesAreBounded) {
  auto calls_of = [&](const char* user, const char* method, const char* list,
                      const std::function<picojson::object(int)>& item, int first, int count) {
    picojson::array items;
    for (int i = first; i < first + count; ++i) items.push_back(picojson::value(item(i)));
    picojson::object params;
    params[list] = picojson::value(items);
    return !call(user, method, params).contains("code");
  };
  auto listen = [](int i) {
    picojson::object l;
    l["songId"] = picojson::value("song " + std::to_string(i % 50));
    l["sourceType"] = picojson::value("list");
    l["action"] = picojson::value("end");
    l["mode"] = picojson::value("normal");
    l["endTime"] = picojson::value(static_cast<double>(i));
    l["date"] = picojson::value(1.7e9 + i);
    l["timeZone"] = picojson::value(0.0);
    return l;
  };
  auto choice = [](int i) {
    picojson::object c;
    c["songId"] = picojson::value("srv-" + std::to_string(i));
    c["url"] = picojson::value("http://127.0.0.1/art/" + std::to_string(i));
    return c;
  };
  for (int i = 0; i < 20500; i += 100)
    ASSERT_TRUE(calls_of("owner-1", "upload_listens", "listens", listen, i, 100));
  ASSERT_TRUE(calls_of("stranger-1", "upload_listens", "listens", listen, 0, 10));
  for (int i = 0; i < 21000; i += 7000)
    ASSERT_TRUE(calls_of("owner-1", "artwork_preference", "preferences", choice, i, 7000));
  ASSERT_TRUE(calls_of("stranger-1", "artwork_preference", "preferences", choice, 0, 10));
  picojson::object replaced = choice(5);
  replaced["url"] = picojson::value("http://127.0.0.1/art/new");
  ASSERT_TRUE(calls_of(
      "owner-1", "artwork_preference", "preferences", [&](int) { return replaced; }, 0, 1));

  const struct {
    const char* what;
    const char* sql;
    std::int64_t rows;
  } counts[] = {
      {"the busy owner's listens", "SELECT COUNT(*) FROM listens WHERE owner = 'd:owner-1'", 20000},
      {"the newest of them",
       "SELECT COUNT(*) FROM listens WHERE owner = 'd:owner-1' AND end_time >= 500", 20000},
      {"the other owner's", "SELECT COUNT(*) FROM listens WHERE owner = 'd:stranger-1'", 10},
      {"the busy owner's choices",
       "SELECT COUNT(*) FROM artwork_preferences WHERE owner = 'd:owner-1'", 20000},
      {"the other owner's", "SELECT COUNT(*) FROM artwork_preferences WHERE owner = 'd:stranger-1'",
       10},
      {"a choice replaced",
       "SELECT COUNT(*) FROM artwork_preferences WHERE owner = 'd:owner-1' AND server_id = "
       "'srv-5' AND url LIKE '%/new'",
       1},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(query(c.sql), c.rows);
  }
  picojson::object hot;
  hot["hotSongsLimit"] = picojson::value(3.0);
  // Its hot songs are counted from what is kept: each song 400 times.
  EXPECT_EQ(call("owner-1", "account_get_hot_songs", hot).get("hotSongs").serialize(),
            R"(["song 0","song 1","song 10"])");
}

// The songs an owner registers are bounded (200,000: twice a large
// library), and so are those that the devices of one client address
// registered (250,000): a call that would go beyond is refused whole
// (3006: the player logs its message and offers the songs again at its
// next start), songs registered already are still answered, room made by
// removing songs is taken again, and another address is not held. A call
// of more than 500 songs (the player sends a hundred) is refused. (The
// devices and most of their songs are written into the file beside the
// service, as another program would.)
TEST_F(HostileClientsTest, RegisteredSongsAreBoundedPerOwnerAndAddress) {
  const struct {
    const char* user;
    const char* source;
    int held;
  } devices[] = {{"dev-a", "127.0.0.2", 199990},
                 {"dev-b", "127.0.0.2", 29990},
                 {"dev-c", "127.0.0.2", 19990},
                 {"dev-d", "127.0.0.3", 0}};
  for (const auto& d : devices) {
    const std::string user = d.user;
    const std::string sql =
        "INSERT INTO devices (user_id, trusted, source, created, seen) SELECT '" + user +
        "', 1, '" + d.source +
        "', seconds, seconds FROM service_clock; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
        "SELECT i + 1 FROM n WHERE i + 1 < " +
        std::to_string(d.held) +
        ") INSERT INTO uploads (owner, local_id, server_id, upload_id, device) SELECT 'd:" + user +
        "', i, '" + user + "-' || i, 'up-" + user + "-' || i, '" + user + "' FROM n WHERE " +
        std::to_string(d.held) + " > 0";
    ASSERT_TRUE(change_file(db(), sql.c_str())) << d.user;
  }
  ASSERT_EQ(query("SELECT COUNT(*) FROM uploads"), 199990 + 29990 + 19990);
  // "upload_songs" of the titles [first, first + count) of one album.
  auto songs = [](int first, int count) {
    picojson::array list;
    for (int i = first; i < first + count; ++i) {
      picojson::object s;
      s["localId"] = picojson::value(std::to_string(i));
      s["title"] = picojson::value("title " + std::to_string(i));
      s["artist"] = picojson::value("Joni");
      s["album"] = picojson::value("Hejira");
      list.push_back(picojson::value(s));
    }
    picojson::object p;
    p["songs"] = picojson::value(list);
    return p;
  };
  auto removed = [](const std::string& user, int first, int count) {
    picojson::array list;
    for (int i = first; i < first + count; ++i)
      list.push_back(picojson::value(user + "-" + std::to_string(i)));
    picojson::object p;
    p["songs"] = picojson::value(list);
    return p;
  };
  const struct {
    const char* what;
    const char* user;
    const char* method;
    picojson::object params;
    const char* error;  // the code, or nullptr: answered
    std::int64_t new_uploads, new_songs;
  } calls[] = {
      {"the owner's last ten", "dev-a", "upload_songs", songs(0, 10), nullptr, 10, 10},
      {"one more", "dev-a", "upload_songs", songs(10, 1), "3006", 0, 0},
      {"its own songs again", "dev-a", "upload_songs", songs(0, 10), nullptr, 0, 0},
      {"a batch that goes one beyond", "dev-c", "upload_songs", songs(100, 21), "3006", 0, 0},
      {"the address's last twenty", "dev-c", "upload_songs", songs(100, 20), nullptr, 20, 20},
      {"one more from the address", "dev-b", "upload_songs", songs(200, 1), "3006", 0, 0},
      {"another address", "dev-d", "upload_songs", songs(200, 1), nullptr, 1, 1},
      {"a call of more than 500", "dev-d", "upload_songs", songs(300, 501), "-32602", 0, 0},
      {"the owner removes five", "dev-a", "remove_songs", removed("dev-a", 0, 5), nullptr, -5, 0},
      {"and registers five more", "dev-a", "upload_songs", songs(10, 5), nullptr, 5, 5},
  };
  std::int64_t uploads = query("SELECT COUNT(*) FROM uploads");
  std::int64_t registered = query("SELECT COUNT(*) FROM songs");
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const picojson::value answer = call(c.user, c.method, c.params);
    EXPECT_EQ(answer.contains("code") ? answer.get("code").to_str() : "", c.error ? c.error : "")
        << answer.serialize();
    uploads += c.new_uploads;
    registered += c.new_songs;
    EXPECT_EQ(query("SELECT COUNT(*) FROM uploads"), uploads);
    EXPECT_EQ(query("SELECT COUNT(*) FROM songs"), registered);
  }
}

// An owner's playlists are what its devices uploaded last: the newest that
// hold 4 MB of names and songs (each device sends all of its own at every
// start, in a call of at most a megabyte), so that one device cannot keep
// a thousand playlists of a megabyte; those uploaded longest ago go, a
// playlist uploaded again is kept again, and another owner's are not
// touched.
TEST_F(HostileClientsTest, AnOwnersPlaylistsAreTheNewestThatHoldFourMegabytes) {
  auto upload = [&](const std::string& user, const std::string& name, int songs) {
    picojson::array ids;
    for (int i = 0; i < songs; ++i) {
      char id[100];
      std::snprintf(id, sizeof id, "%096x", i);
      ids.push_back(picojson::value(id));
    }
    picojson::object list;
    list["name"] = picojson::value(name);
    list["songs"] = picojson::value(ids);
    picojson::object params;
    params["playlists"] = picojson::value(picojson::array{picojson::value(list)});
    return call(user, "upload_playlists", params).get("uploadedPlaylists").to_str();
  };
  ASSERT_EQ(upload("stranger-1", "Road", 10), "1");
  // 9,000 songs of long ids: 891 KB a playlist.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(upload("owner-1", "big " + std::to_string(i), 9000), "1");
  auto kept = [&](const char* owner) {
    std::string names;
    for (const std::string& name : core2::testing::query_file(
             db(), {"SELECT name FROM playlists WHERE owner = ? ORDER BY name", {owner}}))
      names += (names.empty() ? "" : ",") + name;
    return names;
  };
  EXPECT_EQ(kept("d:owner-1"), "big 1,big 2,big 3,big 4");
  EXPECT_LE(query("SELECT SUM(length(name) + length(songs)) FROM playlists WHERE owner = "
                  "'d:owner-1'"),
            4 << 20);
  ASSERT_EQ(upload("owner-1", "big 0", 9000), "1");
  EXPECT_EQ(kept("d:owner-1"), "big 0,big 2,big 3,big 4");
  EXPECT_EQ(kept("d:stranger-1"), "Road");
}

// The fingerprints of played songs are bounded in all (32 MB): a device
// that registers songs and uploads the largest fingerprint the service
// takes (4 MB, three hours and twenty minutes) for each of them gives way,
// its oldest first, not a device that uploaded less before it; a song
// whose fingerprint went is no longer recognised, and the service asks for
// its fingerprint again and takes it. A larger fingerprint is refused.
TEST_F(HostileClientsTest, PlayedSongFingerprintsAreBoundedAndTheLargestUploaderGivesWay) {
  // Registers `titles` for `user`: their server and upload ids.
  auto register_songs = [&](const std::string& user, int first, int count) {
    picojson::array list;
    for (int i = first; i < first + count; ++i) {
      picojson::object song;
      song["localId"] = picojson::value(std::to_string(i));
      song["title"] = picojson::value("title " + std::to_string(i));
      song["artist"] = picojson::value(user);
      song["album"] = picojson::value("album");
      list.push_back(picojson::value(song));
    }
    picojson::object params;
    params["songs"] = picojson::value(list);
    const picojson::value result = call(user, "upload_songs", params);
    std::vector<std::pair<std::string, std::string>> ids;
    for (int i = first; i < first + count; ++i) {
      const std::string local = std::to_string(i);
      ids.emplace_back(result.get("songsIds").get(local).to_str(),
                       result.get("songsUploadIds").get(local).to_str());
    }
    return ids;
  };
  // A played song of four minutes, and the largest the service takes;
  // words of songs of their own (words_of_size takes seeds from the first
  // on).
  const std::size_t kPlayed = 82688, kLargest = 4u << 20;
  auto honest_words = [&](int i) { return words_of_size(10000000 * (i + 1), kPlayed); };
  auto flood_words = [&](int i) { return words_of_size(100000000 * (i + 1), kLargest); };
  const auto honest = register_songs("owner-1", 0, 3);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(upload_fingerprint("owner-1", honest[i].first, honest[i].second, honest_words(i)), 0);
  // Two of them a minute from one address, from four addresses.
  const auto flood = register_songs("stranger-1", 0, 8);
  auto flood_upload = [&](int i, const char* source, const std::string& words) {
    raw_connection c(port_, source);
    EXPECT_TRUE(
        c.send_text(played_song_request("stranger-1", flood[i].first, flood[i].second, words)));
    return status_of(c.answer(30s));
  };
  const std::string sources[] = {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"};
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(flood_upload(i, sources[i / 2].c_str(), flood_words(i)), 200) << i;
  // 32 MB and a quarter were uploaded: the flood's oldest went.
  auto held = [&](const std::string& server_id) {
    return query({"SELECT length(fingerprint) FROM songs WHERE server_id = ?", {server_id}});
  };
  EXPECT_LE(query("SELECT SUM(length(fingerprint)) FROM songs"), 32 << 20);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(held(honest[i].first), std::int64_t(kPlayed)) << i;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(held(flood[i].first), i < 1 ? -1 : std::int64_t(kLargest)) << i;
  EXPECT_EQ(recognise("stranger-1", "0123456789abcdef0123456789abcdef",
                      honest_words(1).substr(20000, 658 * 4)),
            honest[1].first);
  const std::string gone = flood_words(0);
  EXPECT_EQ(recognise("owner-1", "fedcba9876543210fedcba9876543210", gone.substr(20000, 658 * 4)),
            "");
  // Asked for again, and taken.
  bool asked = false;
  picojson::object song;
  song["localId"] = picojson::value("0");
  song["title"] = picojson::value("title 0");
  song["artist"] = picojson::value("stranger-1");
  song["album"] = picojson::value("album");
  picojson::object params;
  params["songs"] = picojson::value(picojson::array{picojson::value(song)});
  const picojson::value again = call("stranger-1", "upload_songs", params);
  for (const picojson::value& id : again.get("fingerprint").get("full").get<picojson::array>())
    asked = asked || id.to_str() == flood[0].second;
  EXPECT_TRUE(asked) << again.serialize();
  EXPECT_EQ(flood_upload(0, "127.0.0.18", gone), 200);
  EXPECT_EQ(held(flood[0].first), std::int64_t(kLargest));
  EXPECT_EQ(held(flood[1].first), -1) << "the flood's oldest goes for it";
  // A larger one is refused. (What one address may send a minute is
  // shown against the service's own clock, in its methods' tests: these
  // uploads may take longer than a minute in a slow build.)
  const auto longer = register_songs("stranger-1", 100, 1);
  EXPECT_EQ(upload_fingerprint("stranger-1", longer[0].first, longer[0].second,
                               words_of_size(7, kLargest + 4)),
            413);
  EXPECT_EQ(held(longer[0].first), -1);
  EXPECT_EQ(upload_fingerprint("stranger-1", longer[0].first, longer[0].second, words_from(8)), 0);
}

}  // namespace
}  // namespace stand_in
