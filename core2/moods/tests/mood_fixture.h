// Test fixture of the mood manager: a new library, a mood map file in the
// test's folder, the stand-in web service as the JSON-RPC endpoint, and
// helpers to feed replies and wait for their outcome.
#ifndef HARMOVANTA_CORE2_MOODS_TESTS_MOOD_FIXTURE_H_
#define HARMOVANTA_CORE2_MOODS_TESTS_MOOD_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_lookups/service_replies.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "moods/mood_manager.h"
#include "web_client/communication_manager.h"
#include "web_service.h"

namespace core2 {
namespace testing {

// The (result, moods) pairs that completions received, in order.
class outcomes {
 public:
  mood_manager::completion slot() {
    return [this](int result, int moods) {
      std::lock_guard<std::mutex> guard(_lock);
      _seen.emplace_back(result, moods);
      _changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, std::chrono::seconds(30),
                             [&] { return _seen.size() >= count; });
  }
  std::vector<std::pair<int, int>> seen() {
    std::lock_guard<std::mutex> guard(_lock);
    return _seen;
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  std::vector<std::pair<int, int>> _seen;
};

class mood_fixture : public started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    map_file_ = dir_.file("moodmap");
    settings_store::instance().set_string(settings_keys::mood_map_file, map_file_, false);
    register_service_replies();
    service_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(service_);
  }
  // The process-wide workers end before the process does: what the
  // communication workers posted is then ordered before the queue's end.
  void TearDown() override {
    drain_queue();
    communication_manager::instance().stop();
    async_queue::instance().stop();
  }

  // Returns once every command posted to the async queue before it has run.
  static void drain_queue() {
    struct barrier : sequential_command {
      explicit barrier(std::promise<void>* done) : sequential_command(0, 0), _done(done) {}
      void execute() override { _done->set_value(); }
      std::promise<void>* _done;
    };
    std::promise<void> done;
    auto ran = done.get_future();
    async_queue::instance().add_sequential(new barrier(&done));
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }

  static picojson::array parse_array(const std::string& json) {
    picojson::value v;
    EXPECT_EQ(picojson::parse(v, json), "") << json;
    return v.is<picojson::array>() ? v.get<picojson::array>() : picojson::array();
  }

  // Hands `manager` a reply whose "moods" is `moods_json` and waits until it
  // has been installed.
  void give_reply(mood_manager& manager, const std::string& moods_json,
                  const mood_manager::completion& done = mood_manager::completion()) {
    picojson::object result;
    result["moods"] = picojson::value(parse_array(moods_json));
    picojson::object reply;
    reply["id"] = picojson::value(5.0);
    reply["result"] = picojson::value(result);
    get_mood_map_response response;
    response.from_json(reply);
    bool keep = true;
    manager.on_mood_map(&response, nullptr, keep, done);
    drain_queue();
  }

  bool exists(const std::string& path) { return boost::filesystem::exists(path); }

  std::string map_file_;
  std::unique_ptr<stand_in::web_service> service_;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MOODS_TESTS_MOOD_FIXTURE_H_
