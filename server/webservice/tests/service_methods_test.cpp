// The player's own requests against the running stand-in: what the service
// answers from its state, and what its request log shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/account_replies.h"
#include "account/account_requests.h"
#include "account/login_request.h"
#include "control_channel.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/peer_process.h"
#include "core/testing/started_library.h"
#include "rendezvous_link.h"
#include "rendezvous_server.h"
#include "social/get_credentials_request.h"
#include "social/lastfm_request.h"
#include "social/social_replies.h"
#include "testing/raw_connection.h"
#include "testing/udp_device.h"
#include "uploads/upload_replies.h"
#include "uploads/upload_songs_request.h"
#include "utils/json_text.h"
#include "utils/murmur_hash.h"
#include "web_client/http_client.h"
#include "web_client/http_multipart_form_field.h"
#include "web_client/json_error.h"
#include "web_lookups/artwork_requests.h"
#include "web_lookups/peer_requests.h"
#include "web_lookups/service_replies.h"
#include "web_lookups/song_recognize_request.h"
#include "web_lookups/song_recognize_response.h"
#include "web_service.h"

namespace stand_in {
namespace {

using namespace core2;

// The artwork lookups at the priorities their posters use.
struct plain_artwork : get_artwork_request {
  plain_artwork(const handler& c, const handler& r) : get_artwork_request(c, r, 0) {}
};
struct urgent_artwork : get_artwork_high_priority_request {
  urgent_artwork(const handler& c, const handler& r)
      : get_artwork_high_priority_request(c, r, 50) {}
};

// What one request brought back: the response (kept), or the error code.
struct answer {
  std::unique_ptr<json_response> response;
  int error = 0;
  bool none = false;

  template <typename T>
  T& as() {
    return dynamic_cast<T&>(*response);
  }
};

class ServiceMethodsTest : public core2::testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    core2::register_account_replies();
    core2::register_service_replies();
    core2::register_social_replies();
    core2::register_upload_replies();
    web_service_options options;
    options.test_hooks = true;
    service_ = std::make_unique<web_service>(options);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::server_url, service_->url("/service.php"), false);
    s.set_string(settings_keys::social_server_url, service_->url("/social/service.php"), false);
  }

  // A request built while the setting user_id is `user`, run at once.
  template <typename Request, typename Fill>
  answer run(const std::string& user, Fill fill) {
    settings_store::instance().set_string(settings_keys::user_id, user, false);
    answer out;
    auto completion = [&out](json_response* response, json_error* error, bool& keep) {
      if (response != nullptr) {
        out.response.reset(response);
        keep = false;
      } else if (error != nullptr) {
        out.error = error->code();
      } else {
        out.none = true;
      }
    };
    Request request(completion, json_request_base::handler());
    fill(request);
    request.process_request();
    return out;
  }

  // A new trusted device; its user id.
  std::string trusted_device() {
    answer login = run<login_request>("", [](login_request&) {});
    const std::string user = login.as<login_response>().user_id();
    const std::string challenge = login.as<login_response>().challenge();
    answer trust = run<login_challenge_request>(
        user, [&](login_challenge_request& r) { r.set_response(web_service_hash(challenge)); });
    EXPECT_TRUE(trust.as<login_challenge_response>().trusted());
    return user;
  }

  answer account(const std::string& user, const std::string& name, const std::string& password,
                 bool login) {
    return run<account_register_request>(user, [&](account_register_request& r) {
      r.account = name;
      r.password = web_service_hash(password);
      r.login = login;
      r.device_id = "Desk of " + user.substr(0, 4);
    });
  }

  // "upload_songs" of one song, Joni's "Blue", under `local_id`.
  answer register_blue(const std::string& user, const std::string& local_id) {
    return run<upload_songs_request>(user, [&](upload_songs_request& r) {
      upload_song_json_t song;
      song.localId = local_id;
      song.title = "Blue";
      song.artist = "Joni";
      song.album = "Blue";
      r.songs() = {song};
    });
  }

  // "upload_songs" of Joni's songs of "Hejira" called `titles`, each under
  // its title as local id.
  answer register_songs(const std::string& user, const std::vector<std::string>& titles) {
    return run<upload_songs_request>(user, [&](upload_songs_request& r) {
      for (const std::string& title : titles) {
        upload_song_json_t song;
        song.localId = title;
        song.title = title;
        song.artist = "Joni";
        song.album = "Hejira";
        r.songs().push_back(song);
      }
    });
  }

  static http_multipart_form_field_string* text_field(const std::string& name,
                                                      const std::string& value) {
    auto* f = new http_multipart_form_field_string;
    f->set_name(name);
    f->set_value(value);
    return f;
  }

  // The upload of a played song's fingerprint; the transfer's result.
  int upload_fingerprint(const std::string& user, const std::string& song,
                         const std::string& upload_id, const std::string& words) {
    auto* file = new http_multipart_form_field_binary;
    file->set_name("file");
    file->set_data(std::vector<std::uint8_t>(words.begin(), words.end()));
    std::vector<http_multipart_form_field_base*> fields = {
        text_field("upload_id", upload_id), file, text_field("user", user),
        text_field("action", "fingerprint"), text_field("song", song)};
    std::string reply;
    return http_client::instance().post_multipart(service_->url("/upload_service.php"), fields,
                                                  reply);
  }

  int upload_recognition(const std::string& user, const std::string& upload_id,
                         const std::string& words) {
    auto* file = new http_multipart_form_field_binary;
    file->set_name("file");
    file->set_data(std::vector<std::uint8_t>(words.begin(), words.end()));
    std::vector<http_multipart_form_field_base*> fields = {file, text_field("user", user),
                                                           text_field("action", "recognize"),
                                                           text_field("song", upload_id)};
    std::string reply;
    return http_client::instance().post_multipart(service_->url("/upload_service.php"), fields,
                                                  reply);
  }

  // Seeds Joni's "Blue" (server id "srv-7") with the fingerprint `words`.
  void seed_blue(const std::string& words) {
    picojson::object song;
    song["serverId"] = picojson::value("srv-7");
    song["title"] = picojson::value("Blue");
    song["artist"] = picojson::value("Joni");
    song["album"] = picojson::value("Blue");
    song["fingerprint"] = picojson::value(words);
    picojson::object seed;
    seed["songs"] = picojson::value(picojson::array{picojson::value(song)});
    std::string error;
    ASSERT_TRUE(service_->state().seed(picojson::value(seed), &error)) << error;
  }

  std::string fingerprint_of(const std::string& server_id) {
    return service_->state().fingerprint(server_id);
  }

  // The status line's code of a request whose head alone is written.
  int raw_status(const std::string& head) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(service_->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int status = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
      char line[64] = {};
      const ssize_t n = recv(fd, line, sizeof line - 1, 0);
      if (n > 12 && std::strncmp(line, "HTTP/1.1 ", 9) == 0) status = std::atoi(line + 9);
    }
    close(fd);
    return status;
  }

  // A JSON-RPC call over HTTP from the client address `source`: the
  // reply's "result" or "error" object (null when there is none), and its
  // HTTP status and head.
  picojson::value raw_call(const char* source, const std::string& method,
                           const picojson::object& params, int* status = nullptr,
                           std::string* head = nullptr) {
    picojson::object call;
    call["id"] = picojson::value(1.0);
    call["jsonrpc"] = picojson::value("2.0");
    call["method"] = picojson::value(method);
    call["params"] = picojson::value(params);
    const std::string body = picojson::value(call).serialize();
    stand_in::testing::raw_connection client(service_->port(), source);
    EXPECT_TRUE(
        client.send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body));
    const std::string reply = client.answer(std::chrono::seconds(10));
    if (status != nullptr) *status = stand_in::testing::status_of(reply);
    const std::size_t end = reply.find("\r\n\r\n");
    if (head != nullptr) *head = reply.substr(0, end);
    picojson::value answer;
    if (end == std::string::npos || !core2::parse_json(reply.substr(end + 4), answer) ||
        !answer.is<picojson::object>())
      return picojson::value();
    return answer.contains("result") ? answer.get("result") : answer.get("error");
  }

  // A new device of the client address `source` that answers its challenge
  // (`trust`); its user id, "" when the login was refused (`status`).
  std::string device_from(const char* source, bool trust = true, int* status = nullptr,
                          std::string* head = nullptr) {
    picojson::object params;
    params["requestTrustedStatus"] = picojson::value(1.0);
    const picojson::value login = raw_call(source, "login", params, status, head);
    if (!login.is<picojson::object>() || !login.contains("userId")) return "";
    const std::string user = login.get("userId").to_str();
    if (trust) {
      params.clear();
      params["userId"] = picojson::value(user);
      params["response"] =
          picojson::value(static_cast<double>(web_service_hash(login.get("challenge").to_str())));
      EXPECT_EQ(raw_call(source, "login", params).get("status").to_str(), "trusted");
    }
    return user;
  }

  // A call of the device `user` straight to the service's state; its
  // error code (0: answered).
  int state_call(const std::string& user, const std::string& method, picojson::object params) {
    params["userId"] = picojson::value(user);
    return service_->state().call(method, params, service_->url("")).error_code;
  }

  std::unique_ptr<web_service> service_;
};

TEST_F(ServiceMethodsTest, DeviceLoginTrustsOnlyTheRightChallengeAnswer) {
  answer login = run<login_request>("", [](login_request&) {});
  ASSERT_TRUE(login.response);
  const std::string user = login.as<login_response>().user_id();
  const std::string challenge = login.as<login_response>().challenge();
  EXPECT_EQ(user.size(), 32u);
  EXPECT_FALSE(challenge.empty());

  // Until it has answered, the device may call nothing else.
  EXPECT_EQ(run<plain_artwork>(user, [](get_artwork_request&) {}).error, 1002);
  answer wrong = run<login_challenge_request>(
      user, [&](login_challenge_request& r) { r.set_response(web_service_hash(challenge + "x")); });
  EXPECT_EQ(wrong.as<login_challenge_response>().status(), "not trusted");
  // A challenge is answered once: the right answer now comes too late.
  answer late = run<login_challenge_request>(
      user, [&](login_challenge_request& r) { r.set_response(web_service_hash(challenge)); });
  EXPECT_EQ(late.as<login_challenge_response>().status(), "not trusted");
  EXPECT_EQ(run<plain_artwork>(user, [](get_artwork_request&) {}).error, 1002);

  answer again = run<login_request>("", [](login_request&) {});
  const std::string second = again.as<login_response>().user_id();
  const std::string fresh = again.as<login_response>().challenge();
  answer right = run<login_challenge_request>(
      second, [&](login_challenge_request& r) { r.set_response(web_service_hash(fresh)); });
  EXPECT_EQ(right.as<login_challenge_response>().status(), "trusted");
  EXPECT_TRUE(run<plain_artwork>(second, [](get_artwork_request&) {}).response);

  answer stranger =
      run<login_challenge_request>("nobody", [](login_challenge_request& r) { r.set_response(1); });
  EXPECT_EQ(stranger.error, 1001);
}

TEST_F(ServiceMethodsTest, AccountRegisterLoginAndUnregisterWithTheirCodes) {
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  EXPECT_EQ(account(desk, "ann", "secret", false).as<account_register_response>().account(), "ann");
  EXPECT_EQ(account(laptop, "ann", "other", false).error, 3003);
  EXPECT_EQ(account(laptop, "ann", "wrong", true).error, 3002);
  EXPECT_EQ(account(laptop, "bob", "secret", true).error, 3002);
  EXPECT_TRUE(account(laptop, "ann", "secret", true).response);

  answer devices = run<account_get_features_request>(
      desk, [](account_get_features_request& r) { r.get_users = true; });
  EXPECT_EQ(devices.as<account_get_features_response>().users().size(), 2u);

  answer mismatch = run<account_unregister_request>(desk, [&](account_unregister_request& r) {
    r.password = web_service_hash("wrong");
    r.unregister_user_id = laptop;
  });
  EXPECT_EQ(mismatch.error, 3102);
  answer unregister = run<account_unregister_request>(desk, [&](account_unregister_request& r) {
    r.password = web_service_hash("secret");
    r.unregister_user_id = laptop;
  });
  EXPECT_EQ(unregister.as<account_unregister_response>().account(), "ann");
  devices = run<account_get_features_request>(
      desk, [](account_get_features_request& r) { r.get_users = true; });
  EXPECT_EQ(devices.as<account_get_features_response>().users().size(), 1u);

  answer change =
      run<account_change_password_request>(desk, [](account_change_password_request& r) {
        r.old_password = web_service_hash("wrong");
        r.new_password = web_service_hash("new");
      });
  EXPECT_EQ(change.error, 3102);
}

TEST_F(ServiceMethodsTest, UploadSongsTwiceGivesOneServerId) {
  const std::string user = trusted_device();
  auto upload = [&] { return register_blue(user, "12"); };
  answer first = upload();
  answer second = upload();
  const auto& a = first.as<upload_songs_response>();
  const auto& b = second.as<upload_songs_response>();
  ASSERT_EQ(a.songs().count("12"), 1u);
  // 32 hex digits, the presence key (digits 28-31) from 0x0080 to 0x3fff.
  const std::string id = a.songs().at("12").server_id;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  const unsigned long key = std::stoul(id.substr(28), nullptr, 16);
  EXPECT_TRUE(key >= 0x80 && key <= 0x3fff) << id;
  EXPECT_EQ(b.songs().at("12").server_id, a.songs().at("12").server_id);
  EXPECT_EQ(b.songs().at("12").upload_id, a.songs().at("12").upload_id);
  // Asked for its fingerprint as long as the service holds none: a batch
  // sent again (its reply was lost) is asked for again.
  EXPECT_EQ(a.fingerprint().full, std::vector<std::string>{a.songs().at("12").upload_id});
  EXPECT_EQ(b.fingerprint().full, a.fingerprint().full);
  EXPECT_EQ(service_->state().count("songs"), 1);
  EXPECT_EQ(service_->state().count("uploads"), 1);

  EXPECT_EQ(upload_fingerprint(user, a.songs().at("12").server_id, a.songs().at("12").upload_id,
                               std::string(4 * 300, 'w')),
            0);
  EXPECT_TRUE(upload().as<upload_songs_response>().fingerprint().full.empty());
}

// Fingerprint uploads come from a trusted device, for the songs its owner
// registered; nobody else overwrites a song's fingerprint.
TEST_F(ServiceMethodsTest, OnlyTheOwnerOfASongUploadsItsFingerprint) {
  const std::string owner = trusted_device();
  const std::string stranger = trusted_device();
  answer registered = register_blue(owner, "1");
  const auto& ids = registered.as<upload_songs_response>().songs().at("1");
  const std::string words(4 * 300, 'a');
  EXPECT_EQ(upload_fingerprint(owner, ids.server_id, ids.upload_id, words), 0);
  const struct {
    const char* name;
    std::string user;
    std::string upload_id;
  } refused[] = {
      {"no user", "", ids.upload_id},
      {"unknown user", "nobody", ids.upload_id},
      {"another device", stranger, ids.upload_id},
      {"another upload id", owner, "up-other"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload_fingerprint(c.user, ids.server_id, c.upload_id, std::string(4 * 300, 'z')),
              403);
  }
  EXPECT_EQ(fingerprint_of(ids.server_id), words);
}

// Too many parts, or parts too large, are refused before they are held.
TEST_F(ServiceMethodsTest, OversizedFormsAreRefused) {
  const std::string user = trusted_device();
  std::vector<http_multipart_form_field_base*> many;
  for (int i = 0; i < 17; ++i) many.push_back(text_field("f" + std::to_string(i), "x"));
  std::string reply;
  EXPECT_EQ(
      http_client::instance().post_multipart(service_->url("/upload_service.php"), many, reply),
      413);
  std::vector<http_multipart_form_field_base*> big = {text_field("user", user)};
  auto* file = new http_multipart_form_field_binary;
  file->set_name("file");
  file->set_data(std::vector<std::uint8_t>((8u << 20) + 1, 7));
  big.push_back(file);
  EXPECT_EQ(
      http_client::instance().post_multipart(service_->url("/upload_service.php"), big, reply),
      413);
  // Ten parts of 64 MB announced: the answer comes before the body is sent.
  EXPECT_EQ(raw_status("POST /upload_service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: multipart/form-data; boundary=b\r\n"
                       "Content-Length: 671088640\r\n\r\n--b\r\n"),
            413);
  EXPECT_EQ(service_->state().count("fingerprints"), 0);
}

// A recognition upload answers its own device once and is then dropped;
// the answer stays for a retried question.
TEST_F(ServiceMethodsTest, RecognitionUploadsServeTheirDeviceAndAreDropped) {
  const std::string user = trusted_device();
  const std::string other = trusted_device();
  const std::string words(4 * 300, 'q');
  ASSERT_NO_FATAL_FAILURE(seed_blue(words));
  ASSERT_EQ(upload_recognition(user, "up-1", words), 0);
  auto ask = [&](const std::string& who) {
    return run<song_recognize_request>(who, [](song_recognize_request& r) {
      r.song_id = "up-1";
      r.media_type = "fp";
    });
  };
  EXPECT_EQ(ask(other).as<song_recognize_response>().song().title, "");
  EXPECT_EQ(ask(user).as<song_recognize_response>().song().title, "Blue");
  EXPECT_EQ(service_->state().count("fingerprints"), 1);
  EXPECT_EQ(service_->state().held_upload_bytes(), 0);
  EXPECT_EQ(ask(user).as<song_recognize_response>().song().song_id, "srv-7");
}

// Wrong passwords, in the order they come: five a minute per account and
// device hold that device (the account's other devices are not held);
// twenty a minute per account from any devices hold every device that has
// never logged in to it, so that a guesser gains nothing with fresh
// devices, while one that has (the owner's) keeps its own count alone;
// other accounts are not held, and no one is once the minute is over.
TEST_F(ServiceMethodsTest, FailedLoginsAreLimitedPerAccountAndDevice) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  std::vector<std::string> guessers;
  for (int i = 0; i < 5; ++i) guessers.push_back(trusted_device());
  ASSERT_TRUE(account(desk, "ann", "secret", false).response);
  ASSERT_TRUE(account(desk, "bob", "secret", false).response);
  const struct {
    const char* what;
    const std::string& device;
    const char* name;
    const char* password;
    int times;
    int error;  // 0: logged in
    int seconds_after;
  } attempts[] = {
      {"the laptop's wrong passwords", laptop, "ann", "wrong", 5, 3002, 0},
      {"the laptop is held", laptop, "ann", "secret", 1, 3002, 0},
      {"not for another account", laptop, "bob", "secret", 1, 0, 0},
      {"the owner on the desk is not held", desk, "ann", "secret", 1, 0, 0},
      {"fresh devices, four guesses each", guessers[0], "ann", "wrong", 4, 3002, 0},
      {"", guessers[1], "ann", "wrong", 4, 3002, 0},
      {"", guessers[2], "ann", "wrong", 4, 3002, 0},
      {"", guessers[3], "ann", "wrong", 3, 3002, 0},
      {"twenty in all: a fresh device is held", guessers[4], "ann", "secret", 1, 3002, 0},
      {"and so is the laptop, which never logged in to it", laptop, "ann", "secret", 1, 3002, 0},
      {"the owner's own device is not", desk, "ann", "secret", 1, 0, 0},
      {"other accounts are not", guessers[4], "bob", "secret", 1, 0, 0},
      {"the owner's device keeps its own count", desk, "ann", "wrong", 5, 3002, 0},
      {"", desk, "ann", "secret", 1, 3002, 0},
      {"which holds no other device", guessers[4], "bob", "secret", 1, 0, 0},
      {"a minute later", desk, "ann", "secret", 1, 0, 61},
      {"", laptop, "ann", "secret", 1, 0, 0},
      {"", guessers[4], "ann", "secret", 1, 0, 0},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    now += std::chrono::seconds(a.seconds_after);
    for (int i = 0; i < a.times; ++i) {
      answer login = account(a.device, a.name, a.password, true);
      EXPECT_EQ(login.error, a.error) << "attempt " << i + 1;
      EXPECT_EQ(static_cast<bool>(login.response), a.error == 0) << "attempt " << i + 1;
    }
  }
}

// Device logins that ask for a new device, from clients at several
// loopback addresses: thirty a minute from one address are answered, more
// are refused as a busy service refuses (429, so that the player asks
// again after its back-off) and make no device; another address is not
// held, and the first is not once the minute is over.
TEST_F(ServiceMethodsTest, NewDevicesAreLimitedPerAddress) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  const std::string body = R"({"id":1,"jsonrpc":"2.0","method":"login",)"
                           R"("params":{"requestTrustedStatus":1}})";
  const std::string request =
      "POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const struct {
    const char* what;
    const char* source;
    int times;
    int status;
    bool new_device;
    int seconds_after;
  } logins[] = {
      {"thirty from one address", "127.0.0.2", 30, 200, true, 0},
      {"the next from it", "127.0.0.2", 2, 429, false, 0},
      {"another address", "127.0.0.3", 1, 200, true, 0},
      {"still held a little before the minute is over", "127.0.0.2", 1, 429, false, 59},
      {"the minute is over", "127.0.0.2", 1, 200, true, 1},
  };
  std::int64_t devices = service_->state().count("devices");
  for (const auto& l : logins) {
    SCOPED_TRACE(l.what);
    now += std::chrono::seconds(l.seconds_after);
    for (int i = 0; i < l.times; ++i) {
      stand_in::testing::raw_connection client(service_->port(), l.source);
      ASSERT_TRUE(client.send_text(request));
      const std::string reply = client.answer(std::chrono::seconds(10));
      EXPECT_EQ(stand_in::testing::status_of(reply), l.status) << reply;
      EXPECT_EQ(reply.find("\"userId\"") != std::string::npos, l.new_device) << reply;
      if (l.status == 429) {
        EXPECT_NE(reply.find("Retry-After: 60\r\n"), std::string::npos) << reply;
      }
      devices += l.new_device ? 1 : 0;
      EXPECT_EQ(service_->state().count("devices"), devices);
    }
  }
}

// New accounts, from devices at several loopback addresses: ten an hour
// from one device and sixty from one address are made, more are refused
// (3005) and make no account; a device's log-in to an account is not
// held, nor is another address, nor is anyone once the hour is over.
TEST_F(ServiceMethodsTest, NewAccountsAreLimitedPerDeviceAndAddress) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  for (int i = 0; i < 8; ++i) service_->state().add_device("dev-" + std::to_string(i));
  int made = 0;
  // The error code of an "account_register" of `device` from `source`
  // (0: the account is made, or logged in to).
  auto register_from = [&](const char* source, const std::string& device, bool login) {
    picojson::object params;
    params["userId"] = picojson::value(device);
    params["account"] =
        picojson::value(login ? std::string("account 0") : "account " + std::to_string(made));
    params["password"] = picojson::value(static_cast<double>(web_service_hash("pw")));
    params["login"] = picojson::value(login);
    params["deviceId"] = picojson::value(device);
    const picojson::value answer = raw_call(source, "account_register", params);
    if (answer.contains("code")) return static_cast<int>(answer.get("code").get<double>());
    EXPECT_TRUE(answer.contains("account")) << answer.serialize();
    made += login ? 0 : 1;
    return 0;
  };
  const struct {
    const char* what;
    const char* source;
    int first_device;
    int devices;
    int times;  // each
    bool login;
    int error;
    int seconds_after;
  } attempts[] = {
      {"ten from one device", "127.0.0.2", 0, 1, 10, false, 0, 0},
      {"the device's next", "127.0.0.2", 0, 1, 1, false, 3005, 0},
      {"its log-in to an account", "127.0.0.2", 0, 1, 1, true, 0, 0},
      {"fifty more from other devices of the address", "127.0.0.2", 1, 5, 10, false, 0, 0},
      {"the address's next, from a fresh device", "127.0.0.2", 6, 1, 1, false, 3005, 0},
      {"another address", "127.0.0.3", 6, 1, 1, false, 0, 0},
      {"still held a little before the hour is over", "127.0.0.2", 7, 1, 1, false, 3005, 3599},
      {"the hour is over", "127.0.0.2", 0, 1, 1, false, 0, 1},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    now += std::chrono::seconds(a.seconds_after);
    for (int d = a.first_device; d < a.first_device + a.devices; ++d)
      for (int i = 0; i < a.times; ++i)
        EXPECT_EQ(register_from(a.source, "dev-" + std::to_string(d), a.login), a.error);
  }
  EXPECT_EQ(made, 62);
  EXPECT_EQ(service_->state().count("accounts"), 62);
}

// An account takes 256 devices: the next is refused (3004, with a message
// the account views show) and does not join, while a device of the
// account logs in again; once one has been logged out, another may join.
TEST_F(ServiceMethodsTest, AnAccountTakesNoMoreThan256Devices) {
  std::vector<std::string> devices;
  for (int i = 0; i < 258; ++i) {
    devices.push_back("device-" + std::to_string(i));
    service_->state().add_device(devices.back());
  }
  ASSERT_TRUE(account(devices[0], "crowd", "pw", false).response);
  for (int i = 1; i < 256; ++i)
    ASSERT_TRUE(account(devices[i], "crowd", "pw", true).response) << "device " << i;
  answer refused = account(devices[256], "crowd", "pw", true);
  EXPECT_EQ(refused.error, 3004);
  EXPECT_TRUE(account(devices[5], "crowd", "pw", true).response) << "a device of the account";
  auto users = [&] {
    answer got = run<account_get_features_request>(
        devices[0], [](account_get_features_request& r) { r.get_users = true; });
    return got.response ? got.as<account_get_features_response>().users().size() : 0u;
  };
  EXPECT_EQ(users(), 256u);

  answer out = run<account_unregister_request>(devices[0], [&](account_unregister_request& r) {
    r.password = web_service_hash("pw");
    r.unregister_user_id = devices[5];
  });
  ASSERT_TRUE(out.response);
  EXPECT_TRUE(account(devices[256], "crowd", "pw", true).response);
  EXPECT_EQ(account(devices[257], "crowd", "pw", true).error, 3004);
  EXPECT_EQ(users(), 256u);
}

// An address keeps 64 devices: one beyond them is refused as a busy
// service refuses (429, so that the player asks again after its
// back-off), for longer than a minute's new devices are, and makes no
// device, in an account or not; another address is not held.
TEST_F(ServiceMethodsTest, AnAddressKeepsAtMost64Devices) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  std::vector<std::string> made;
  for (int i = 0; i < 64; ++i) {
    // Thirty new devices a minute.
    if (i % 30 == 0) now += std::chrono::seconds(61);
    made.push_back(device_from("127.0.0.2"));
    ASSERT_FALSE(made.back().empty()) << "device " << i;
  }
  ASSERT_TRUE(account(made[0], "ann", "pw", false).response);
  now += std::chrono::seconds(61);
  const struct {
    const char* what;
    int hours_after;
    const char* source;
    int status;
    const char* retry_after;
  } logins[] = {
      {"the address's next", 0, "127.0.0.2", 429, "3600"},
      {"another address", 0, "127.0.0.3", 200, nullptr},
      {"the address's next, a day later", 24, "127.0.0.2", 429, "3600"},
  };
  std::int64_t devices = service_->state().count("devices");
  EXPECT_EQ(devices, 64);
  for (const auto& l : logins) {
    SCOPED_TRACE(l.what);
    now += std::chrono::hours(l.hours_after);
    int status = 0;
    std::string head;
    const std::string user = device_from(l.source, true, &status, &head);
    EXPECT_EQ(status, l.status) << head;
    EXPECT_EQ(user.empty(), l.status != 200);
    if (l.retry_after != nullptr) {
      EXPECT_NE(head.find(std::string("Retry-After: ") + l.retry_after), std::string::npos) << head;
    }
    devices += user.empty() ? 0 : 1;
    EXPECT_EQ(service_->state().count("devices"), devices);
  }
}

// Devices go when no one uses them: one that never answered its challenge
// an hour after its login, one outside any account the service has not
// seen for 30 days of its own time with all it holds (its registrations,
// the songs no one else registered, listens, playlists, artwork choices,
// posts, sessions, recognitions), at the next new device's login. A device
// seen meanwhile stays, as does one in an account and what it holds; a
// device that was let go is unknown (1001), and its player starts anew.
TEST_F(ServiceMethodsTest, DevicesNoOneUsesGoWithAllTheyHold) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  const std::string idle = device_from("127.0.0.2");
  const std::string used = device_from("127.0.0.2");
  const std::string member = device_from("127.0.0.2");
  const std::string unanswered = device_from("127.0.0.2", false);
  ASSERT_TRUE(account(member, "ann", "pw", false).response);
  auto song = [](const char* title) {
    picojson::object s;
    s["localId"] = picojson::value(title);
    s["title"] = picojson::value(title);
    s["artist"] = picojson::value("Joni");
    s["album"] = picojson::value("Hejira");
    return picojson::value(s);
  };
  auto everything = [&](const std::string& user, const char* own_title) {
    picojson::object p;
    p["songs"] = picojson::value(picojson::array{song("Blue"), song(own_title)});
    EXPECT_EQ(state_call(user, "upload_songs", p), 0);
    picojson::object listen;
    listen["songId"] = picojson::value("s");
    for (const char* key : {"sourceType", "action", "mode"}) listen[key] = picojson::value("x");
    for (const char* key : {"endTime", "date", "timeZone"}) listen[key] = picojson::value(1.0);
    p.clear();
    p["listens"] = picojson::value(picojson::array{picojson::value(listen)});
    EXPECT_EQ(state_call(user, "upload_listens", p), 0);
    picojson::object list;
    list["name"] = picojson::value("Road");
    list["songs"] = picojson::value(picojson::array{picojson::value("s")});
    p.clear();
    p["playlists"] = picojson::value(picojson::array{picojson::value(list)});
    EXPECT_EQ(state_call(user, "upload_playlists", p), 0);
    picojson::object choice;
    choice["songId"] = picojson::value("s");
    choice["url"] = picojson::value("http://127.0.0.1/art/1");
    p.clear();
    p["preferences"] = picojson::value(picojson::array{picojson::value(choice)});
    EXPECT_EQ(state_call(user, "artwork_preference", p), 0);
    p.clear();
    p["method"] = picojson::value("share");
    p["socialNetwork"] = picojson::value("facebook");
    p["socialMsg"] = picojson::value("hello");
    EXPECT_EQ(state_call(user, "social", p), 0);
    EXPECT_EQ(state_call(user, "get_account_online_peers", {}), 0);
    EXPECT_EQ(upload_recognition(user, "up-" + user, std::string(4 * 300, 'r')), 0);
  };
  everything(idle, "Coyote");
  everything(member, "Amelia");
  // After: the used device, the member and the two new devices; Blue and
  // Amelia, which the member registered.
  const struct {
    const char* table;
    std::int64_t before, after;
  } rows[] = {
      {"devices", 4, 4},        {"songs", 3, 2},        {"uploads", 4, 2},
      {"listens", 2, 1},        {"playlists", 2, 1},    {"artwork_preferences", 2, 1},
      {"social_posts", 2, 1},   {"p2p_sessions", 2, 1}, {"fingerprints", 2, 1},
      {"account_logins", 1, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(service_->state().count(r.table), r.before) << r.table;

  // An hour later the unanswered device is gone at the next login.
  now += std::chrono::seconds(3601);
  ASSERT_FALSE(device_from("127.0.0.3").empty());
  EXPECT_EQ(state_call(unanswered, "get_tags", {}), 1001);
  // The used one is seen on the 29th day, the others are not.
  now += std::chrono::hours(29 * 24);
  EXPECT_EQ(state_call(used, "get_tags", {}), 0);
  now += std::chrono::hours(24);
  ASSERT_FALSE(device_from("127.0.0.3").empty());
  for (const auto& r : rows) EXPECT_EQ(service_->state().count(r.table), r.after) << r.table;
  EXPECT_EQ(state_call(idle, "get_tags", {}), 1001);
  EXPECT_EQ(state_call(used, "get_tags", {}), 0);
  EXPECT_EQ(state_call(member, "get_tags", {}), 0);
}

// Devices that upload recognitions and never ask about them (sixteen of
// 256 KB each, from nine devices: 36 MB) hold no more than 32 MB of words
// in all, and they give way, not an honest upload that came before them:
// the owner holding the most loses its oldest first.
TEST_F(ServiceMethodsTest, HeldRecognitionWordsAreBoundedAndTheLargestHolderGivesWay) {
  const std::string words(4 * 300, 'q');
  ASSERT_NO_FATAL_FAILURE(seed_blue(words));
  service_->state().add_device("honest");
  ASSERT_EQ(upload_recognition("honest", "up-honest", words), 0);
  const std::string large(256 * 1024, 'x');
  for (int device = 0; device < 9; ++device) {
    const std::string user = "flood-" + std::to_string(device);
    service_->state().add_device(user);
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(upload_recognition(user, "up-" + std::to_string(i), large), 0);
  }
  EXPECT_LE(service_->state().held_upload_bytes(), 32 << 20);
  EXPECT_GT(service_->state().held_upload_bytes(), (32 << 20) - (256 << 10));
  answer honest = run<song_recognize_request>("honest", [](song_recognize_request& r) {
    r.song_id = "up-honest";
    r.media_type = "fp";
  });
  EXPECT_EQ(honest.as<song_recognize_response>().song().title, "Blue");
}

// What a device registered becomes its account's when it joins one (a
// song the account holds already stays one song) and its own again when
// it leaves; all the while its fingerprints are taken under the upload ids
// it was given, and only from the owner of the song.
TEST_F(ServiceMethodsTest, UploadsFollowTheirDeviceIntoAndOutOfItsAccount) {
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  ASSERT_TRUE(account(laptop, "ann", "secret", false).response);
  answer on_laptop = register_songs(laptop, {"Blue"});
  answer on_desk = register_songs(desk, {"Blue", "Coyote", "Amelia"});
  ASSERT_TRUE(on_laptop.response && on_desk.response);
  const auto& desk_ids = on_desk.as<upload_songs_response>().songs();
  EXPECT_EQ(service_->state().count("songs"), 3);
  EXPECT_EQ(service_->state().count("uploads"), 4);
  const std::string words(4 * 300, 'f');

  ASSERT_TRUE(account(desk, "ann", "secret", true).response);
  EXPECT_EQ(service_->state().count("uploads"), 4) << "one row per owner and song";
  // Its own song is the account's now: the laptop may set it.
  const auto& coyote = desk_ids.at("Coyote");
  EXPECT_EQ(upload_fingerprint(laptop, coyote.server_id, coyote.upload_id, words), 0);
  EXPECT_EQ(fingerprint_of(coyote.server_id), words);
  // The song the account held before it came stays one song, and the desk
  // sets it under the upload id it was given.
  const auto& blue = desk_ids.at("Blue");
  EXPECT_EQ(upload_fingerprint(desk, blue.server_id, blue.upload_id, words), 0);
  EXPECT_EQ(fingerprint_of(blue.server_id), words);

  answer leave = run<account_unregister_request>(laptop, [&](account_unregister_request& r) {
    r.password = web_service_hash("secret");
    r.unregister_user_id = desk;
  });
  ASSERT_TRUE(leave.response);
  // "Amelia" went with the desk: the account's laptop may not set it, the
  // desk may.
  const auto& amelia = desk_ids.at("Amelia");
  EXPECT_EQ(upload_fingerprint(laptop, amelia.server_id, "", words), 403);
  EXPECT_EQ(upload_fingerprint(desk, amelia.server_id, amelia.upload_id, words), 0);
  EXPECT_EQ(fingerprint_of(amelia.server_id), words);
  EXPECT_EQ(service_->state().count("uploads"), 4);
}

// The stand-in as its own program, on a database file: the player's
// requests go to it.
class ServiceProgramTest : public ServiceMethodsTest {
 protected:
  void SetUp() override {
    ServiceMethodsTest::SetUp();
    program_ = std::make_unique<core2::testing::child>(
        std::vector<std::string>{WEBSERVICE_SERVER_PATH, "--port", "0", "--db",
                                 dir_.file("service.sqlite")},
        dir_.file("webservice.log"));
    std::string line;
    const std::string prefix = "webservice: listening on ";
    ASSERT_TRUE(program_->wait_line(prefix, &line, std::chrono::seconds(30)));
    settings_store::instance().set_string(settings_keys::server_url,
                                          line.substr(prefix.size()) + "/service.php", false);
  }
  std::unique_ptr<core2::testing::child> program_;
};

// Anyone who knows an account's name may guess its password, and is held
// after five wrong ones; the owner, on another device, is not. The name is
// the same in any case: it cannot be made twice, and the owner logs in
// with it as typed.
TEST_F(ServiceProgramTest, WrongPasswordsHoldOnlyTheDeviceThatSentThem) {
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  const std::string stranger = trusted_device();
  ASSERT_EQ(account(desk, "Ann", "secret", false).as<account_register_response>().account(), "Ann");
  EXPECT_EQ(account(stranger, "ANN", "mine now", false).error, 3003);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(account(stranger, i % 2 ? "ann" : "ANN", "guess " + std::to_string(i), true).error,
              3002);
  EXPECT_EQ(account(stranger, "ann", "secret", true).error, 3002) << "the guesser is held";
  answer owner = account(laptop, "aNN", "secret", true);
  ASSERT_TRUE(owner.response) << owner.error;
  EXPECT_EQ(owner.as<account_register_response>().account(), "Ann");
  EXPECT_TRUE(account(desk, "ann", "secret", true).response);
  answer devices = run<account_get_features_request>(
      laptop, [](account_get_features_request& r) { r.get_users = true; });
  EXPECT_EQ(devices.as<account_get_features_response>().users().size(), 2u);
}

TEST_F(ServiceMethodsTest, RequestLogRecordsEveryCall) {
  const std::string user = trusted_device();
  run<plain_artwork>(user, [](get_artwork_request&) {});
  run<get_account_online_peers_request>("nobody", [](get_account_online_peers_request&) {});
  const auto log = service_->requests();
  ASSERT_EQ(log.size(), 4u);
  std::vector<std::string> methods;
  for (const request_record& r : log) {
    EXPECT_EQ(r.path, "/service.php");
    picojson::value v;
    ASSERT_EQ(picojson::parse(v, r.body), "");
    methods.push_back(v.get("method").get<std::string>());
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"login", "login", "get_artwork",
                                               "get_account_online_peers"}));
}

TEST_F(ServiceMethodsTest, OnlinePeersOfTheAccountWithAFreshSession) {
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  ASSERT_TRUE(account(desk, "ann", "pw", false).response);
  ASSERT_TRUE(account(laptop, "ann", "pw", true).response);
  picojson::value online;
  // 192.168.1.200 with its first octet in the lowest byte.
  ASSERT_EQ(picojson::parse(online, R"({"userId":")" + laptop +
                                        R"(","online":true,"publicAddress":3355551936,)"
                                        R"("publicPort":4464,"privatePort":4464,)"
                                        R"("privateAddresses":[16777343]})"),
            "");
  ASSERT_TRUE(service_->state().set_online(online.get<picojson::object>()));

  answer first = run<get_account_online_peers_request>(desk, [](auto&) {});
  answer second = run<get_account_online_peers_request>(desk, [](auto&) {});
  const auto& peers = first.as<get_account_online_peers_response>();
  EXPECT_EQ(peers.account, "ann");
  EXPECT_EQ(peers.p2p_session_id.size(), 32u);
  EXPECT_NE(peers.p2p_session_id, second.as<get_account_online_peers_response>().p2p_session_id);
  ASSERT_EQ(peers.peers.size(), 1u);
  EXPECT_EQ(peers.peers[0].user_id, laptop);
  EXPECT_EQ(peers.peers[0].public_address, 3355551936u);
  EXPECT_EQ(peers.peers[0].private_addresses, std::vector<std::uint32_t>{16777343u});
}

TEST_F(ServiceMethodsTest, ArtworkFromSeededArtOnTheSamePort) {
  const std::string user = trusted_device();
  picojson::value seed;
  ASSERT_EQ(picojson::parse(seed, R"({"art":[{"name":"blue.png","contentType":"image/png",)"
                                  R"("data":"PNGDATA"}],"artworks":[{"serverId":"srv-1",)"
                                  R"("art":"blue.png","width":300,"height":300}]})"),
            "");
  std::string error;
  ASSERT_TRUE(service_->state().seed(seed, &error)) << error;
  answer art = run<urgent_artwork>(user, [](get_artwork_request& r) {
    r.songs() = {"srv-1", "srv-none"};
  });
  const auto& artworks = art.as<get_artwork_high_priority_response>().artworks();
  ASSERT_EQ(artworks.size(), 1u);
  ASSERT_EQ(artworks[0].urls.size(), 1u);
  EXPECT_EQ(artworks[0].urls[0].url, service_->url("/art/blue.png"));
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(http_client::instance().get(artworks[0].urls[0].url, bytes, "image/"), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "PNGDATA");
}

// A fingerprint uploaded for recognition is recognised when a seeded song
// has the same one.
TEST_F(ServiceMethodsTest, SongRecognizeAnswersFromUploadedFingerprints) {
  const std::string user = trusted_device();
  ASSERT_NO_FATAL_FAILURE(seed_blue("FP1"));
  auto text_field = [](const char* name, const char* value) {
    auto* f = new http_multipart_form_field_string;
    f->set_name(name);
    f->set_value(value);
    return f;
  };
  auto* file = new http_multipart_form_field_binary;
  file->set_name("file");
  file->set_data({'F', 'P', '1'});
  std::vector<http_multipart_form_field_base*> fields = {text_field("action", "recognize"),
                                                         text_field("songId", "up-1"), file,
                                                         text_field("user", user.c_str())};
  std::string reply;
  ASSERT_EQ(
      http_client::instance().post_multipart(service_->url("/upload_service.php"), fields, reply),
      0);
  answer known = run<song_recognize_request>(user, [](song_recognize_request& r) {
    r.song_id = "up-1";
    r.media_type = "fp";
  });
  EXPECT_EQ(known.as<song_recognize_response>().song().title, "Blue");
  EXPECT_EQ(known.as<song_recognize_response>().song().song_id, "srv-7");
  answer unknown =
      run<song_recognize_request>(user, [](song_recognize_request& r) { r.song_id = "up-2"; });
  EXPECT_EQ(unknown.as<song_recognize_response>().song().title, "");
}

TEST_F(ServiceMethodsTest, SocialSharesAndCredentials) {
  const std::string user = trusted_device();
  settings_store::instance().set_string(settings_keys::user_id, user, false);
  int code = 0;
  std::uint32_t scrobble = 0;
  lastfm_request share(
      [&](json_response* response, json_error*, bool&) {
        if (auto* r = dynamic_cast<lastfm_response*>(response)) {
          code = r->code();
          scrobble = r->scrobble_id();
        }
      },
      json_request_base::handler(), 12);
  share.songs().resize(1);
  EXPECT_TRUE(share.process_request());
  EXPECT_EQ(code, 200);
  EXPECT_EQ(scrobble, 12u);

  std::string url;
  get_credentials_request credentials(
      [&](json_response* response, json_error*, bool&) {
        if (auto* r = dynamic_cast<get_credentials_response*>(response)) {
          code = r->code();
          url = r->url();
        }
      },
      json_request_base::handler());
  credentials.set_social_network("twitter");
  EXPECT_TRUE(credentials.process_request());
  EXPECT_EQ(code, 300);
  EXPECT_EQ(url, service_->url("/link/twitter"));
  EXPECT_EQ(service_->state().count("social_posts"), 2);
}

TEST_F(ServiceMethodsTest, ScriptedFailureAnswersItsMethodOnce) {
  const std::string user = trusted_device();
  scripted_failure f;
  f.method = "get_artwork";
  f.code = 1234;
  ASSERT_TRUE(service_->fail(f));
  EXPECT_EQ(run<plain_artwork>(user, [](auto&) {}).error, 1234);
  EXPECT_TRUE(run<plain_artwork>(user, [](auto&) {}).response);
}

// The web stand-in and the rendezvous stand-in as one service: the devices
// that ping the rendezvous servers are the online peers of their account,
// with the addresses the servers saw, and a lookup with initiate_p2p opens
// the session that the servers introduce to both sides.
class RendezvousBridgeTest : public ServiceMethodsTest {
 protected:
  void SetUp() override {
    ServiceMethodsTest::SetUp();
    ASSERT_TRUE(rendezvous_.start());
    std::string error;
    ASSERT_TRUE(control_.start(dir_.file("rendezvous.control"), &error)) << error;
    service_.reset();
    web_service_options options;
    options.test_hooks = true;
    options.rendezvous_control = control_.path();
    service_ = std::make_unique<web_service>(options);
    ASSERT_TRUE(service_->start(&error)) << error;
    settings_store::instance().set_string(settings_keys::server_url, service_->url("/service.php"),
                                          false);
  }

  // Pings the servers and waits for the answer, so the device is online.
  void ping(const testing::udp_device& device, uint32_t local_ip = 0, uint16_t private_port = 0) {
    device.ping(rendezvous_.port1(), local_ip, private_port);
    device.answer();
  }

  get_account_online_peers_response peers_of(const std::string& user, bool initiate) {
    answer reply = run<get_account_online_peers_request>(
        user, [&](get_account_online_peers_request& r) { r.initiate_p2p = initiate; });
    EXPECT_TRUE(reply.response) << "error " << reply.error;
    if (!reply.response) return get_account_online_peers_response();
    return reply.as<get_account_online_peers_response>();
  }

  // Two trusted devices of the account "ann", desk and laptop, that have
  // pinged the servers.
  void start_ann() {
    desk_ = trusted_device();
    laptop_ = trusted_device();
    ASSERT_TRUE(account(desk_, "ann", "pw", false).response);
    ASSERT_TRUE(account(laptop_, "ann", "pw", true).response);
    desk_socket_ = std::make_unique<testing::udp_device>(desk_);
    laptop_socket_ = std::make_unique<testing::udp_device>(laptop_);
    ping(*desk_socket_);
    ping(*laptop_socket_);
  }

  rendezvous_server rendezvous_;
  control_listener control_{rendezvous_};
  std::string desk_, laptop_;
  std::unique_ptr<testing::udp_device> desk_socket_, laptop_socket_;
};

// The whole chain of an address: the device's socket as the servers saw
// it, the web reply's numbers, the player's peer record, and a sockaddr
// made from its fields unchanged, which is the device's socket again.
TEST_F(RendezvousBridgeTest, DevicesThatPingAreTheOnlinePeersOfTheirAccountWithTheirAddresses) {
  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  const std::string stranger = trusted_device();
  ASSERT_TRUE(account(desk, "ann", "pw", false).response);
  ASSERT_TRUE(account(laptop, "ann", "pw", true).response);
  ASSERT_TRUE(account(stranger, "bob", "pw", false).response);
  testing::udp_device desk_socket(desk), laptop_socket(laptop), stranger_socket(stranger);
  ping(desk_socket);
  ping(stranger_socket);
  EXPECT_TRUE(peers_of(desk, false).peers.empty()) << "the laptop has not pinged yet";

  in_addr lan{};
  ASSERT_EQ(inet_pton(AF_INET, "192.168.7.21", &lan), 1);
  ping(laptop_socket, lan.s_addr, 55555);
  const get_account_online_peers_response reply = peers_of(desk, false);
  EXPECT_EQ(reply.account, "ann");
  ASSERT_EQ(reply.peers.size(), 1u) << "only the account's other device";
  const peer_info& peer = reply.peers[0];
  EXPECT_EQ(peer.user_id, laptop);
  sockaddr_in seen{};
  seen.sin_addr.s_addr = peer.public_address;
  seen.sin_port = peer.public_port;
  EXPECT_EQ(ntohl(seen.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(seen.sin_port), laptop_socket.port());
  ASSERT_EQ(peer.private_addresses.size(), 1u);
  EXPECT_EQ(peer.private_addresses[0], lan.s_addr);
  EXPECT_EQ(ntohs(peer.private_port), 55555);

  // The laptop sees the desk; the stranger, alone in its account, nobody.
  const get_account_online_peers_response other = peers_of(laptop, false);
  ASSERT_EQ(other.peers.size(), 1u);
  EXPECT_EQ(other.peers[0].user_id, desk);
  EXPECT_TRUE(peers_of(stranger, false).peers.empty());
  EXPECT_TRUE(peers_of(stranger, true).peers.empty());
}

TEST_F(RendezvousBridgeTest, InitiateP2pMakesTheServersIntroduceBothSidesOfItsSession) {
  ASSERT_NO_FATAL_FAILURE(start_ann());

  // The poll lists without introducing anybody.
  const std::string polled = peers_of(desk_, false).p2p_session_id;
  desk_socket_->ping(rendezvous_.port1());
  laptop_socket_->ping(rendezvous_.port1());
  p2p_pong pong{};
  EXPECT_FALSE(desk_socket_->pong(&pong, std::chrono::milliseconds(300)));
  EXPECT_FALSE(laptop_socket_->pong(&pong, std::chrono::milliseconds(300)));

  const get_account_online_peers_response reply = peers_of(desk_, true);
  ASSERT_EQ(reply.peers.size(), 1u);
  ASSERT_EQ(reply.p2p_session_id.size(), 32u);
  EXPECT_NE(reply.p2p_session_id, polled);
  const struct {
    const testing::udp_device& to;
    const testing::udp_device& about;
  } sides[] = {{*desk_socket_, *laptop_socket_}, {*laptop_socket_, *desk_socket_}};
  for (const auto& side : sides) {
    side.to.ping(rendezvous_.port1());
    ASSERT_TRUE(side.to.pong(&pong));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.session_id), P2P_ID_SIZE),
              reply.p2p_session_id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.peer_id), P2P_ID_SIZE), side.about.id());
    EXPECT_EQ(pong.public_port, side.about.port());
  }
}

// The control channel refuses what is not its request, keeps serving, and
// a web service whose rendezvous stand-in is gone still answers.
TEST_F(RendezvousBridgeTest, HostileControlRequestsAreRefusedAndAMissingRendezvousIsNoError) {
  std::string many = R"({"requester":"a","devices":[)";
  for (int i = 0; i < 1001; ++i) many += std::string(i == 0 ? "" : ",") + "\"d\"";
  many += "]}";
  for (const std::string& request :
       {std::string("not json"), std::string("[]"), std::string(R"({"devices":[]})"),
        std::string(R"({"requester":"","devices":["a"]})"),
        std::string(R"({"requester":"a","initiate":1,"devices":["b"]})"),
        std::string(R"({"requester":"a","devices":"b"})"),
        std::string(R"({"requester":"a","devices":[7]})"), many}) {
    EXPECT_NE(answer_control_request(rendezvous_, request).find("\"error\""), std::string::npos)
        << request.substr(0, 80);
  }
  const std::string huge(70000, 'x');
  // Over the socket: an endless line is cut off with an error, and the next
  // question is answered.
  rendezvous_answer answer;
  std::string error;
  EXPECT_FALSE(ask_rendezvous(control_.path(), huge, true, {"b"}, &answer, &error));
  EXPECT_TRUE(ask_rendezvous(control_.path(), "a", true, {"b"}, &answer, &error)) << error;
  EXPECT_TRUE(answer.peers.empty());

  const std::string desk = trusted_device();
  const std::string laptop = trusted_device();
  ASSERT_TRUE(account(desk, "ann", "pw", false).response);
  ASSERT_TRUE(account(laptop, "ann", "pw", true).response);
  control_.stop();
  const get_account_online_peers_response reply = peers_of(desk, true);
  EXPECT_EQ(reply.account, "ann");
  EXPECT_EQ(reply.p2p_session_id.size(), 32u);
  EXPECT_TRUE(reply.peers.empty());
}

// A connection to the control socket, made by the test as any program of
// the user could, that says nothing (or half a line) and stays open.
class idle_control_connection {
 public:
  idle_control_connection(const std::string& path, const std::string& text)
      : _fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, path.data(), std::min(path.size(), sizeof to.sun_path - 1));
    _connected =
        _fd >= 0 && connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  ~idle_control_connection() {
    if (_fd >= 0) close(_fd);
  }
  idle_control_connection(const idle_control_connection&) = delete;
  idle_control_connection& operator=(const idle_control_connection&) = delete;
  bool connected() const { return _connected; }

 private:
  int _fd;
  bool _connected = false;
};

// Connections that hold the control channel open without a request (more
// than it keeps at once, some with half a line) do not hold the web
// stand-in's questions behind them: a lookup made while they are open
// lists the peer and opens its session, and both sides get their PONGs.
TEST_F(RendezvousBridgeTest, IdleConnectionsToTheControlChannelHoldNoLookup) {
  ASSERT_NO_FATAL_FAILURE(start_ann());

  std::vector<std::unique_ptr<idle_control_connection>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<idle_control_connection>(
        control_.path(), i % 2 ? "" : R"({"requester":"a","dev)"));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
  }
  const get_account_online_peers_response reply = peers_of(desk_, true);
  ASSERT_EQ(reply.peers.size(), 1u) << "the lookup did not reach the rendezvous stand-in";
  p2p_pong pong{};
  ASSERT_TRUE(laptop_socket_->pong(&pong));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.session_id), P2P_ID_SIZE),
            reply.p2p_session_id);
  for (int lookup = 2; lookup <= 3; ++lookup)
    EXPECT_EQ(peers_of(desk_, true).peers.size(), 1u) << "lookup " << lookup;
  EXPECT_EQ(rendezvous_.sessions_opened(), 3u);
}

// The control socket is its owner's alone: a process of another user
// cannot connect to it, and where its file's permissions have been opened
// to everyone, what such a process sends is closed unread and opens no
// session. The owner's lookups go on. (The test plays the other user, so
// it needs root.)
TEST_F(RendezvousBridgeTest, AnotherUsersControlCommandOpensNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  ASSERT_NO_FATAL_FAILURE(start_ann());
  // The other user may pass through the folders on the way.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);

  // What a process of user `nobody` (65534) gets from the channel: 0 the
  // connection is refused, 1 it is closed without an answer, 2 an answer
  // comes, 3 something else failed. Prepared before the fork: the child
  // only makes system calls.
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, control_.path().data(), control_.path().size());
  const std::string command =
      R"({"requester":")" + desk_ + R"(","initiate":true,"devices":[")" + laptop_ + "\"]}\n";
  auto as_nobody = [&] {
    const pid_t child = fork();
    if (child == 0) {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) _exit(3);
      if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        _exit(errno == EACCES ? 0 : 3);
      if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) < 0) _exit(1);
      char byte = 0;
      const ssize_t n = recv(fd, &byte, 1, 0);
      _exit(n > 0 ? 2 : n == 0 || errno == ECONNRESET ? 1 : 3);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(as_nobody(), 0) << "another user connected to the control socket";
  ASSERT_EQ(chmod(control_.path().c_str(), 0666), 0);
  EXPECT_EQ(as_nobody(), 1) << "another user's command was taken";
  EXPECT_EQ(rendezvous_.sessions_opened(), 0u);

  const get_account_online_peers_response reply = peers_of(desk_, true);
  ASSERT_EQ(reply.peers.size(), 1u);
  EXPECT_EQ(rendezvous_.sessions_opened(), 1u);
}

// Where the control socket goes: a socket left by a stand-in that has ended
// is replaced, while a running stand-in's socket, a file of another kind
// and a path too long for a socket are refused with the reason.
TEST_F(RendezvousBridgeTest, TheControlSocketReplacesOnlyALeftOverSocket) {
  const std::string left = dir_.file("left.control");
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, left.data(), left.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    close(fd);  // ended without removing its socket file
  }
  const std::string plain = dir_.file("plain.control");
  { std::ofstream(plain) << "keep me"; }
  const struct {
    std::string path;
    bool started;
    const char* why;
  } cases[] = {
      {left, true, ""},
      {control_.path(), false, "another rendezvous stand-in listens"},
      {plain, false, "is not a socket"},
      {"/tmp/" + std::string(120, 'x'), false, "must have 1 to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    control_listener other(rendezvous_);
    std::string error;
    EXPECT_EQ(other.start(c.path, &error), c.started);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    if (c.started) {
      rendezvous_answer answer;
      EXPECT_TRUE(ask_rendezvous(c.path, "a", false, {"b"}, &answer, &error)) << error;
      struct stat there {};
      ASSERT_EQ(stat(c.path.c_str(), &there), 0);
      EXPECT_EQ(there.st_mode & 0777, 0600u);
      other.stop();
      EXPECT_NE(stat(c.path.c_str(), &there), 0) << "the socket file stayed";
    }
  }
  std::ifstream kept(plain);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  // The running one still answers.
  rendezvous_answer answer;
  std::string error;
  EXPECT_TRUE(ask_rendezvous(control_.path(), "a", false, {"b"}, &answer, &error)) << error;
}

// One client address sends at most 8 MB of played songs' words a minute
// (indexing them holds the service's lock): beyond them an upload is
// refused (429, the player sends the words again when the song is played
// through again) and stores nothing, and it is taken once the minute is
// over. The service's clock is the test's, however slowly the uploads go.
TEST_F(ServiceMethodsTest, PlayedSongsWordsFromOneAddressAreBoundedAMinute) {
  auto now = std::chrono::steady_clock::now();
  service_->state().set_clock([&now] { return now; });
  const std::string user = trusted_device();
  answer registered = register_songs(user, {"Coyote", "Amelia", "Hejira"});
  const auto& songs = registered.as<upload_songs_response>().songs();
  const std::size_t kLargest = 4u << 20;
  const struct {
    const char* title;
    std::string words;
    std::chrono::seconds after;
    int status;
  } uploads[] = {
      {"Coyote", std::string(kLargest, 'c'), std::chrono::seconds(0), 0},
      {"Amelia", std::string(kLargest, 'a'), std::chrono::seconds(30), 0},
      {"Hejira", std::string(4 * 300, 'h'), std::chrono::seconds(29), 429},
      {"Hejira", std::string(4 * 300, 'h'), std::chrono::seconds(2), 0},
  };
  for (const auto& u : uploads) {
    SCOPED_TRACE(u.title);
    now += u.after;
    const auto& ids = songs.at(u.title);
    EXPECT_EQ(upload_fingerprint(user, ids.server_id, ids.upload_id, u.words), u.status);
    EXPECT_EQ(fingerprint_of(ids.server_id), u.status == 0 ? u.words : std::string());
  }
}

}  // namespace
}  // namespace stand_in
