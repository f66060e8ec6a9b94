// Test fixture for the listens: a library, the stand-in web service as the
// communication manager's endpoint, and a record of the upload_listens
// requests the manager accepted.
#ifndef HARMOVANTA_CORE2_LISTENS_TESTS_LISTENS_SERVICE_H_
#define HARMOVANTA_CORE2_LISTENS_TESTS_LISTENS_SERVICE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_replies.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"
#include "web_service.h"

namespace core2 {
namespace testing {

// What an upload_listens request held when it was posted.
struct posted_upload {
  std::vector<std::string> song_ids;
  std::vector<std::int64_t> listen_ids;
  std::vector<int> time_zones;
  int tag = -1;
};

class listens_service : public started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    register_upload_replies();
    server_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(server_);
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      auto* upload = dynamic_cast<const upload_listens_request*>(&r);
      if (upload == nullptr) return;
      posted_upload p;
      for (const listen_json_t& l : upload->listens()) {
        p.song_ids.push_back(l.songId);
        p.time_zones.push_back(l.timeZone);
      }
      p.listen_ids = upload->listen_ids();
      p.tag = upload->tag();
      std::lock_guard<std::mutex> hold(lock_);
      posted_.push_back(std::move(p));
    });
  }

  void TearDown() override {
    communication_manager::instance().set_post_observer({});
    async_queue::instance().stop();
    communication_manager::instance().stop();
    server_->stop();
  }

  std::vector<posted_upload> posted() {
    std::lock_guard<std::mutex> hold(lock_);
    return posted_;
  }

  // Stores `n` listens of the songs "<prefix>0" ... in that order.
  void store_listens(int n, const std::string& prefix = "s") {
    exec("BEGIN");
    for (int i = 0; i < n; ++i)
      exec(
          {"INSERT INTO song_listens (listen_server_id, listen_mode, listen_source, "
           "listen_action, listen_date, listen_end_time, listen_time_zone) VALUES (?, "
           "'ordered', 'list', 'skip', 1700000000, ?, 60)",
           {prefix + std::to_string(i), i}});
    exec("COMMIT");
  }

  std::int64_t stored() { return number("SELECT COUNT(*) FROM song_listens"); }

  // Polls `done` until it holds or 10 s passed.
  static bool eventually(const std::function<bool()>& done) {
    return testing::wait_until(done, std::chrono::seconds(10));
  }

  // Returns once every request posted to the communication manager's plain
  // worker before the call, and its completion, has run.
  static void settle_requests() {
    struct marker : comm_request {
      explicit marker(std::promise<void>* done) : comm_request(0, false), done(done) {}
      bool process_request() override {
        done->set_value();
        return true;
      }
      std::promise<void>* done;
    };
    std::promise<void> done;
    communication_manager::instance().post(new marker(&done));
    done.get_future().wait();
  }

  std::unique_ptr<stand_in::web_service> server_;
  std::mutex lock_;
  std::vector<posted_upload> posted_;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_TESTS_LISTENS_SERVICE_H_
