// Test fixture of the sharing and scrobbling tests: one stand-in web service
// for the whole test program (the social endpoint's address is read once per
// process), one library for the program, the user "user-1", every network's sharing on, a data
// folder of the test's own, and a recorder of the sharing signal.
#ifndef HARMOVANTA_CORE2_SOCIAL_TESTS_SOCIAL_FIXTURE_H_
#define HARMOVANTA_CORE2_SOCIAL_TESTS_SOCIAL_FIXTURE_H_

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <picojson.h>

#include "social/social_replies.h"
#include "social/social_sharing.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/stand_in_service.h"
#include "utils/testing/temp_dir.h"
#include "web_service.h"

namespace core2 {
namespace testing {

// (result, network, error code, message, url, scrobble id)
using shared = std::tuple<int, int, int, std::string, std::string, std::size_t>;

class social_fixture : public ::testing::Test {
 protected:
  static stand_in::web_service& service() {
    static std::unique_ptr<stand_in::web_service> server =
        start_stand_in(service_settings::url_and_user);
    return *server;
  }

  void SetUp() override {
    // One library for the whole program: the connections of the threads
    // (the workers', the senders') stay with the file first registered.
    static temp_dir library;
    settings_store::instance().set_string(settings_keys::db_file_name,
                                          library.file("harmovanta.db"), false);
    dbo_manager::instance().dbo();
    register_social_replies();
    service().reset();
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::server_url, service().url("/service.php"), false);
    s.set_string(settings_keys::social_server_url, service().url("/social/service.php"), false);
    s.set_string(settings_keys::user_id, "user-1", true);
    for (const char* key :
         {settings_keys::is_lastfm_sharing_enabled, settings_keys::is_twitter_sharing_enabled,
          settings_keys::is_facebook_sharing_enabled, settings_keys::is_lastfm_scrobbling_enabled})
      s.set_bool(key, true, true);
    data_ = dir_.file("data");
    boost::filesystem::create_directories(data_);
    s.set_string(settings_keys::harmovanta_path, data_, false);
    listen();
  }

  // (Re)connects the recorder, after the slots connected so far: a scrobble
  // queue built before it has handled a reply once the recorder sees it.
  void listen() {
    connection_ = social_sharing::instance().signal().connect(
        [this](int result, social_network_type network, social_error_code code,
               std::string& message, std::string& url, std::size_t id) {
          std::lock_guard<std::mutex> lock(lock_);
          signals_.emplace_back(result, network, code, message, url, id);
          changed_.notify_all();
        });
  }

  void TearDown() override {
    connection_.disconnect();
    service().clear_script();
  }

  // Waits until `n` signals arrived; the signals so far.
  std::vector<shared> wait_for_signals(std::size_t n) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return signals_.size() >= n; });
    return signals_;
  }

  // The params of the social calls the service received, in order.
  std::vector<picojson::object> social_params() {
    std::vector<picojson::object> out;
    for (const auto& r : service().requests()) {
      if (r.path != "/social/service.php") continue;
      picojson::value v;
      if (!picojson::parse(v, r.body).empty() || !v.is<picojson::object>()) continue;
      const picojson::value& params = v.get("params");
      if (params.is<picojson::object>()) out.push_back(params.get<picojson::object>());
    }
    return out;
  }

  // The first song entry of a call's params.
  static picojson::object song_of(const picojson::object& params) {
    const picojson::value& songs = params.at("songs");
    return songs.get<picojson::array>().at(0).get<picojson::object>();
  }

  // Scripts the next reply of the social endpoint.
  void script_social(const std::string& body, int delay_ms = 0, int times = 1) {
    stand_in::scripted_reply reply;
    reply.path = "/social/service.php";
    reply.content_type = std::string("application/json");
    reply.times = times;
    if (body.empty()) {
      reply.pass_through = true;
    } else {
      reply.body = body;
    }
    reply.delay_ms = delay_ms;
    ASSERT_TRUE(service().script(reply));
  }

  temp_dir dir_;
  std::string data_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<shared> signals_;
  boost::signals2::scoped_connection connection_;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_TESTS_SOCIAL_FIXTURE_H_
