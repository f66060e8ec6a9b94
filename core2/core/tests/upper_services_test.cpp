// The calls by which the lower libraries reach the services above them:
// what each does while nothing is registered, and that a registration is
// reached and taken back.
#include "core/upper_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace core2 {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The name is matched as text: the test builds the expected log line from it, so an entry must
// spell it exactly as the log prints the call.
struct missing_case {
  const char* name;  // as the log names it
  std::function<void()> call;
};

// Each test case runs in a process of its own: nothing is registered yet.
TEST(UpperServicesTest, UnregisteredCallsDoWhatTheMissingServiceWouldAndSaySo) {
  // Switched on before the first call, because the test looks for the "skipped" lines in the
  // captured output.
  enable_info_log();
  std::vector<std::string> done;
  // Calls that return a value check it inside their lambda, so one run of the entry tests both the
  // fallback value and, in the loop below, its log line.
  const missing_case cases[] = {
      {"start_cleaner", [] { upper_services::start_cleaner(0); }},
      {"note_present_songs",
       [] {
         upper_services::note_present_songs(0, {1, 2});
       }},
      {"is_valid_artwork", [] { EXPECT_TRUE(upper_services::is_valid_artwork("/a.jpg")); }},
      {"post_library_registration", [] { upper_services::post_library_registration(0); }},
      {"content_hash", [] { EXPECT_EQ(upper_services::content_hash("/song.mp3"), 0u); }},
      {"start_sync_timer", [] { upper_services::start_sync_timer(2, 0); }},
      {"refresh_download_list", [] { upper_services::refresh_download_list(); }},
      {"is_selected_for_sync", [] { EXPECT_FALSE(upper_services::is_selected_for_sync(1, 1)); }},
      {"request_now_playing_artwork",
       [&] {
         upper_services::request_now_playing_artwork(
             7, [&](int, std::int64_t, const std::string&) { done.push_back("now playing"); });
       }},
      {"stop_artworks", [] { upper_services::stop_artworks(); }},
      {"queue_artwork_request", [] { upper_services::queue_artwork_request("srv"); }},
      {"flush_artwork_requests", [] { upper_services::flush_artwork_requests(0); }},
      {"request_mood_map", [] { upper_services::request_mood_map({"srv"}); }},
  };
  // Output is captured afresh around each call, so the line of an earlier entry cannot satisfy the
  // check of a later one.
  for (const missing_case& c : cases) {
    CaptureStdout();
    c.call();
    EXPECT_NE(GetCapturedStdout().find(std::string("upper_services: ") + c.name +
                                       ": not registered, skipped"),
              std::string::npos)
        << c.name;
  }
  // The now-playing callback is the one thing that fills this list; empty means the request was
  // dropped without calling back.
  EXPECT_TRUE(done.empty()) << "a missing artwork service never completes";
  EXPECT_FALSE(upper_services::is_logged_in());
}

TEST(UpperServicesTest, RegisteredCallsAreReachedUntilTakenBack) {
  // Declared outside the block, since the registered lambdas hold a reference to it and its
  // content is checked after they are taken back.
  std::vector<std::string> seen;
  {
    // The function given here runs when the block ends; passing null for a call takes its
    // registration back, which the checks after the block depend on.
    upper_services::unregister_at_exit registered([] {
      upper_services::set_sync_calls(nullptr, nullptr, nullptr);
      upper_services::set_mood_map_request(nullptr);
      upper_services::set_content_hash(nullptr);
    });
    upper_services::set_sync_calls(
        [&](int flags, int seconds) {
          seen.push_back("timer " + std::to_string(flags) + " " + std::to_string(seconds));
        },
        [&] { seen.push_back("download list"); },
        [&](std::int64_t id, int type) { return id == 4 && type == 1; });
    upper_services::set_mood_map_request(
        [&](const std::vector<std::string>& ids) { seen.push_back("moods " + ids.at(0)); });
    upper_services::set_content_hash(
        [](const std::string& path) { return static_cast<std::uint32_t>(path.size()); });

    upper_services::start_sync_timer(2, 0);
    upper_services::refresh_download_list();
    upper_services::request_mood_map({"srv-1"});
    EXPECT_TRUE(upper_services::is_selected_for_sync(4, 1));
    // The same id with another type is refused, which shows that both arguments reach the
    // registered function.
    EXPECT_FALSE(upper_services::is_selected_for_sync(4, 3));
    EXPECT_EQ(upper_services::content_hash("abc"), 3u);
  }
  // Taken back: the calls do nothing again.
  upper_services::start_sync_timer(3, 2);
  upper_services::refresh_download_list();
  EXPECT_FALSE(upper_services::is_selected_for_sync(4, 1));
  EXPECT_EQ(upper_services::content_hash("abc"), 0u);
  // Exact content in call order: the later start_sync_timer(3, 2) and second refresh must have
  // left no entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"timer 2 0", "download list", "moods srv-1"}));
}

}  // namespace
}  // namespace core2
