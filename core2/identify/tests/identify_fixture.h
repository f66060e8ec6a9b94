// Test fixture of song identification: a new library, the stand-in web
// service with the user "user-1" and its upload endpoint, and one generated
// song whose words the service knows ("srv-song", "Blue Hour" by "Test
// Band"), with its recorder-format samples for excerpts.
#ifndef HARMOVANTA_CORE2_IDENTIFY_TESTS_IDENTIFY_FIXTURE_H_
#define HARMOVANTA_CORE2_IDENTIFY_TESTS_IDENTIFY_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <picojson.h>

#include <boost/filesystem/operations.hpp>

#include "artworks/artwork_manager.h"
#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "fingerprinter/testing/catalogue_song.h"
#include "identify/fingerprinter.h"
#include "uploads/upload_replies.h"
#include "utils/little_endian.h"
#include "utils/testing/wait_until.h"
#include "web_client/comm_request.h"
#include "web_client/communication_manager.h"
#include "web_lookups/service_replies.h"

namespace core2 {
namespace testing {

// The identify completions a test received, (error, id, counter) each.
class identify_outcomes {
 public:
  using outcome = std::tuple<int, std::int64_t, int>;

  // With `recording`, each outcome also notes whether that file was still
  // there when the completion ran (left_behind).
  fingerprinter::identify_completion completion(const std::string& recording = std::string()) {
    return [this, recording](int error, std::int64_t id, int counter) {
      const bool there = !recording.empty() && boost::filesystem::exists(recording);
      std::lock_guard<std::mutex> guard(_lock);
      _seen.emplace_back(error, id, counter);
      if (there) ++_left_behind;
    };
  }
  // Outcomes reported while their recording still existed.
  int left_behind() {
    std::lock_guard<std::mutex> guard(_lock);
    return _left_behind;
  }
  std::vector<outcome> seen() {
    std::lock_guard<std::mutex> guard(_lock);
    return _seen;
  }
  // Waits for `count` outcomes.
  bool wait_for(std::size_t count) {
    return wait_until([&] { return seen().size() >= count; });
  }

 private:
  std::mutex _lock;
  std::vector<outcome> _seen;
  int _left_behind = 0;
};

// A request of the plain worker that tells when it ran: everything of the
// plain worker's queue posted before it has run by then.
class probe_request : public comm_request {
 public:
  explicit probe_request(std::promise<void>* ran) : comm_request(0, false), _ran(ran) {}
  bool process_request() override {
    _ran->set_value();
    return true;
  }

 private:
  std::promise<void>* _ran;
};

class identify_test : public started_library {
 protected:
  static constexpr const char* song_id = catalogue_song::server_id;

  void SetUp() override {
    started_library::SetUp();
    // A recognised song's artwork is fetched by the artwork manager, which
    // registers that call when it is made.
    artwork_manager::instance();
    // Recognised songs and the uploads of their excerpts.
    register_service_replies();
    register_upload_replies();
    service_ = start_stand_in(service_settings::url_and_user);
    ASSERT_TRUE(service_);
    settings_store::instance().set_string(settings_keys::server_upload_url,
                                          service_->url("/upload_service.php"), false);
    std::string error;
    ASSERT_TRUE(service_->state().seed(song_.seed(), &error)) << error;
  }

  void TearDown() override {
    communication_manager::instance().stop();
    fingerprinter::instance().stop();
    async_queue::instance().stop();
  }

  // The service registered the song `server_id` under `upload_id` for this
  // device (user-1), so it takes the song's fingerprint from it.
  void registered(const std::string& server_id, const std::string& upload_id) {
    picojson::object upload;
    upload["userId"] = picojson::value("user-1");
    upload["serverId"] = picojson::value(server_id);
    upload["uploadId"] = picojson::value(upload_id);
    picojson::object state;
    state["uploads"] = picojson::value(picojson::array{picojson::value(upload)});
    std::string error;
    ASSERT_TRUE(service_->state().seed(picojson::value(state), &error)) << error;
  }

  // `seconds` of the song from `from` seconds on, in the recorder's format.
  std::vector<std::int16_t> excerpt(double from, double seconds) const {
    return song_.excerpt(from, seconds);
  }

  std::string write_raw(const std::string& name, const std::vector<std::int16_t>& samples) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
    return path;
  }

  // The title the identification of `recording` (mono at 11,025 Hz)
  // stored: "" when it named none.
  std::string identified_title(const std::vector<std::int16_t>& recording) {
    const std::string path = write_raw("take.raw", recording);
    identify_outcomes outcomes;
    // The previous identification may still be leaving its thread.
    EXPECT_TRUE(wait_until([&] {
      return fingerprinter::instance().identify_recording(path, 11025, 1, false,
                                                          outcomes.completion(), 0, 0);
    }));
    EXPECT_TRUE(outcomes.wait_for(1));
    if (outcomes.seen().empty() || std::get<0>(outcomes.seen()[0]) != 0) return "";
    const std::vector<std::string> titles =
        texts({"SELECT rs_title FROM recognized_songs WHERE rs_id = ?",
               {std::get<1>(outcomes.seen()[0])}});
    return titles.empty() ? "<no row>" : titles[0];
  }

  // Returns once the plain communication worker and then the async queue
  // have run what was posted to them before.
  void drain_plain_worker_and_queue() {
    std::promise<void> ran;
    communication_manager::instance().post(new probe_request(&ran));
    ran.get_future().wait();
    drain(async_queue::instance());
  }

  std::unique_ptr<stand_in::web_service> service_;
  const catalogue_song song_;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_TESTS_IDENTIFY_FIXTURE_H_
