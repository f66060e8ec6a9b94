// Song identification against the stand-in web service, from the
// microphone to the stored recognised song, and the uploads of played
// songs' fingerprints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "artworks/artwork_manager.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "identify/add_recognized_song_command.h"
#include "identify/identify_keeper.h"
#include "identify/recorder_factory.h"
#include "identify/recorder_holder.h"
#include "identify/tests/identify_fixture.h"
#include "uploads/artwork_demand_listener.h"

namespace core2 {
namespace {

using testing::identify_outcomes;

std::vector<std::string> part_names(const stand_in::request_record& r) {
  std::vector<std::string> names;
  for (const auto& part : r.parts) names.push_back(part.name);
  return names;
}

std::string part(const stand_in::request_record& r, const std::string& name) {
  for (const auto& p : r.parts) {
    if (p.name == name) return p.data;
  }
  return "<none>";
}

// The JSON-RPC method and params.songId of a request to the service.
std::pair<std::string, std::string> rpc_of(const stand_in::request_record& r) {
  picojson::value v;
  if (!picojson::parse(v, r.body).empty() || !v.is<picojson::object>()) return {};
  const auto& params = v.get("params");
  return {v.get("method").is<std::string>() ? v.get("method").get<std::string>() : "",
          params.get("songId").is<std::string>() ? params.get("songId").get<std::string>() : ""};
}

class IdentifyTest : public testing::identify_test {};

TEST_F(IdentifyTest, AnExcerptRecordedThroughTheMicrophoneIsRecognised) {
  // A recognised song's artwork is asked of the artwork manager, as the
  // core facade wires it.
  scoped_listener<artwork_demand_listener> artworks(artwork_demand_listener::slot(),
                                                    artwork_manager::instance());
  testing::alsa_test_device device;
  device.use_microphone(write_raw("room.raw", excerpt(5.3, 10)));
  register_portaudio_recorder();
  recorder_holder& holder = recorder_holder::instance();
  holder.create_recorder(portaudio_recorder_id);
  const std::string recording = dir_.file("take.raw");
  ASSERT_TRUE(holder.start(recording));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::wait_until(
      [&] { return std::chrono::steady_clock::now() - began >= std::chrono::seconds(8); }));
  holder.stop();

  identify_outcomes outcomes;
  ASSERT_TRUE(fingerprinter::instance().identify_recording(
      recording, holder.sample_rate(), holder.channels(), false, outcomes.completion(), 7, 0));
  ASSERT_TRUE(outcomes.wait_for(1));
  const auto got = outcomes.seen()[0];
  EXPECT_EQ(0, std::get<0>(got));
  EXPECT_EQ(7, std::get<2>(got));
  const std::int64_t rs_id = std::get<1>(got);
  EXPECT_EQ(rs_id, number("SELECT rs_id FROM recognized_songs"));
  EXPECT_EQ((std::vector<std::string>{song_id, "Blue Hour", "Test Band", "Generated", recording}),
            texts("SELECT rs_server_id FROM recognized_songs UNION ALL "
                  "SELECT rs_title FROM recognized_songs UNION ALL "
                  "SELECT rs_artist_name FROM recognized_songs UNION ALL "
                  "SELECT rs_album_name FROM recognized_songs UNION ALL "
                  "SELECT rs_file_name FROM recognized_songs"));
  EXPECT_FALSE(boost::filesystem::exists(recording));
  EXPECT_TRUE(artwork_manager::instance().is_urgent(song_id));

  // The upload with its five parts in order, then the question about it.
  const auto requests = service_->requests();
  auto upload = std::find_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == "/upload_service.php"; });
  ASSERT_NE(upload, requests.end());
  EXPECT_EQ((std::vector<std::string>{"media_type", "data", "user", "action", "song"}),
            part_names(*upload));
  EXPECT_EQ("fp", part(*upload, "media_type"));
  EXPECT_EQ("user-1", part(*upload, "user"));
  EXPECT_EQ("recognize", part(*upload, "action"));
  const std::string upload_id = part(*upload, "song");
  EXPECT_EQ(32u, upload_id.size());
  EXPECT_EQ(std::string::npos, upload_id.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ(0u, part(*upload, "data").size() % 4);
  auto question = std::find_if(upload, requests.end(), [](const auto& r) {
    return r.path == "/service.php" && rpc_of(r).first == "song_recognize";
  });
  ASSERT_NE(question, requests.end());
  EXPECT_EQ(upload_id, rpc_of(*question).second);
}

// Recordings that end without a recognised song, each with its code.
struct unrecognised_case {
  const char* name;
  double seconds;  // of white noise; 0: an excerpt of the song
  double excerpt_seconds;
  bool service_down;
  int code;
  bool uploaded;
};

class UnrecognisedTest : public testing::identify_test,
                         public ::testing::WithParamInterface<unrecognised_case> {};

TEST_P(UnrecognisedTest, EndsWithItsCodeAndTheRecordingIsGone) {
  const unrecognised_case& c = GetParam();
  std::vector<std::int16_t> samples;
  if (c.seconds > 0) {
    std::mt19937 random(3);
    std::normal_distribution<double> white(0, 6000);
    samples.resize(static_cast<std::size_t>(c.seconds * 11025));
    for (auto& s : samples)
      s = static_cast<std::int16_t>(std::clamp(white(random), -32768.0, 32767.0));
  } else {
    samples = excerpt(4, c.excerpt_seconds);
  }
  const std::string recording = write_raw("take.raw", samples);
  if (c.service_down) service_->stop();

  identify_outcomes outcomes;
  ASSERT_TRUE(fingerprinter::instance().identify_recording(recording, 11025, 1, false,
                                                           outcomes.completion(recording), 3, 0));
  ASSERT_TRUE(outcomes.wait_for(1));
  EXPECT_EQ(std::make_tuple(c.code, std::int64_t{-1}, 3), outcomes.seen()[0]);
  // Gone before the end is told: whoever waits for the end finds no file.
  EXPECT_EQ(outcomes.left_behind(), 0);
  EXPECT_FALSE(boost::filesystem::exists(recording));
  EXPECT_EQ(0, number("SELECT COUNT(*) FROM recognized_songs"));
  if (!c.service_down) {
    const auto requests = service_->requests();
    EXPECT_EQ(c.uploaded ? 1 : 0,
              std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path == "/upload_service.php"; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, UnrecognisedTest,
                         ::testing::Values(unrecognised_case{"noise", 8, 0, false, -10, true},
                                           unrecognised_case{"too_short", 0, 0.3, false, -1, false},
                                           unrecognised_case{"service_down", 0, 8, true, -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The upload of a recording's fingerprint goes to the service alone: a
// reply that redirects the form (to a port that would take it and answer
// 200) fails the upload, and with it the identification, as a service
// that is down does; the form reaches no other server and no question
// about it is asked.
TEST_F(IdentifyTest, ARedirectedFormIsAFailedUpload) {
  const std::unique_ptr<stand_in::web_service> elsewhere =
      testing::start_stand_in(testing::service_settings::none);
  ASSERT_TRUE(elsewhere);
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    service_->clear_requests();
    stand_in::scripted_reply redirect;
    redirect.path = "/upload_service.php";
    redirect.status = status;
    redirect.headers = {{"Location", elsewhere->url("/upload_service.php")}};
    ASSERT_TRUE(service_->script(redirect));
    const std::string recording = write_raw("take.raw", excerpt(4, 8));
    identify_outcomes outcomes;
    // The identification before has told its end; it may still be leaving.
    ASSERT_TRUE(testing::wait_until([&] {
      return fingerprinter::instance().identify_recording(recording, 11025, 1, false,
                                                          outcomes.completion(recording), 3, 0);
    }));
    ASSERT_TRUE(outcomes.wait_for(1));
    EXPECT_EQ(std::make_tuple(-1, std::int64_t{-1}, 3), outcomes.seen()[0]);
    EXPECT_TRUE(elsewhere->requests().empty());
    const auto requests = service_->requests();
    EXPECT_EQ(1, std::count_if(requests.begin(), requests.end(),
                               [](const auto& r) { return r.path == "/upload_service.php"; }));
    EXPECT_EQ(0, std::count_if(requests.begin(), requests.end(), [](const auto& r) {
                return r.path == "/service.php" && rpc_of(r).first == "song_recognize";
              }));
    EXPECT_EQ(0, number("SELECT COUNT(*) FROM recognized_songs"));
    service_->clear_script();
  }
}

// The second identification's answer fails while the first one's is still
// being stored: the failure ends the second, the first completes, and the
// late success of the second's retried request is stored without a second
// completion.
TEST_F(IdentifyTest, AFailureEndsItsOwnIdentification) {
  const std::string first = write_raw("first.raw", excerpt(2, 8));
  const std::string second = write_raw("second.raw", excerpt(12, 8));
  stand_in::scripted_reply answer;
  answer.path = "/service.php";
  answer.pass_through = true;
  ASSERT_TRUE(service_->script(answer));
  stand_in::scripted_reply dropped;
  dropped.path = "/service.php";
  dropped.drop = true;
  ASSERT_TRUE(service_->script(dropped));
  // The stored answers wait until both questions were asked.
  testing::gate held;
  held.close(async_queue::instance());

  identify_outcomes outcomes;
  fingerprinter& service = fingerprinter::instance();
  ASSERT_TRUE(service.identify_recording(first, 11025, 1, false, outcomes.completion(), 1, 0));
  // A second identification is refused while the first is fingerprinted
  // and sent; it starts once the first has posted its upload.
  ASSERT_TRUE(testing::wait_until([&] { return !service_->requests().empty(); }));
  ASSERT_TRUE(testing::wait_until([&] {
    return service.identify_recording(second, 11025, 1, false, outcomes.completion(), 2, 0);
  }));
  ASSERT_TRUE(outcomes.wait_for(1));
  EXPECT_EQ(std::make_tuple(-6, std::int64_t{-1}, 2), outcomes.seen()[0]);
  held.open();
  ASSERT_TRUE(outcomes.wait_for(2));
  EXPECT_EQ(0, std::get<0>(outcomes.seen()[1]));
  EXPECT_EQ(1, std::get<2>(outcomes.seen()[1]));
  // The retried question of the second answers after the back-off.
  EXPECT_TRUE(
      testing::wait_until([&] { return number("SELECT COUNT(*) FROM recognized_songs") == 2; },
                          std::chrono::seconds(60)));
  testing::drain(async_queue::instance());
  EXPECT_EQ(2u, outcomes.seen().size());
  EXPECT_EQ(0u, identify_keeper::instance().pending());
}

// While an identification is fingerprinted or sent, another is refused at
// once: the caller (the GUI thread) never waits for the running one. Once
// that has ended the next starts; after stop none does.
TEST_F(IdentifyTest, ASecondIdentificationIsRefusedAtOnceWhileOneRuns) {
  // Too short for a fingerprint: the first ends in its send step, on its
  // own thread, and its completion holds it there until the test lets go.
  const std::string first = write_raw("first.raw", excerpt(2, 0.3));
  const std::string second = write_raw("second.raw", excerpt(12, 8));
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  identify_outcomes outcomes;
  const fingerprinter::identify_completion record = outcomes.completion();
  fingerprinter& service = fingerprinter::instance();
  ASSERT_TRUE(service.identify_recording(
      first, 11025, 1, false,
      [&entered, released, record](int error, std::int64_t id, int counter) {
        entered.set_value();
        released.wait();
        record(error, id, counter);
      },
      1, 0));
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(30)));

  auto refused = std::async(std::launch::async, [&] {
    return service.identify_recording(second, 11025, 1, false, outcomes.completion(), 2, 0);
  });
  const bool answered = refused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(answered) << "identify_recording waited for the running identification";
  EXPECT_FALSE(refused.get());
  ASSERT_TRUE(outcomes.wait_for(1));
  EXPECT_EQ(std::make_tuple(-1, std::int64_t{-1}, 1), outcomes.seen()[0]);
  EXPECT_TRUE(boost::filesystem::exists(second));

  ASSERT_TRUE(testing::wait_until([&] {
    return service.identify_recording(second, 11025, 1, false, outcomes.completion(), 3, 0);
  }));
  ASSERT_TRUE(outcomes.wait_for(2));
  EXPECT_EQ(0, std::get<0>(outcomes.seen()[1]));
  EXPECT_EQ(3, std::get<2>(outcomes.seen()[1]));
  EXPECT_EQ(2u, outcomes.seen().size());

  service.stop();
  const std::string third = write_raw("third.raw", excerpt(2, 8));
  EXPECT_FALSE(service.identify_recording(third, 11025, 1, false, outcomes.completion(), 4, 0));
}

// The answer belongs to the identification its question was bound to,
// whatever the reply says of the upload id: one without "uploadedSongId"
// completes it all the same.
TEST_F(IdentifyTest, AnAnswerWithoutItsUploadIdCompletesItsIdentification) {
  const std::string recording = write_raw("take.raw", excerpt(3, 8));
  stand_in::scripted_reply answer;
  answer.path = "/service.php";
  answer.content_type = std::string("application/json");
  answer.body =
      R"({"id":11,"jsonrpc":"2.0","result":{"song":{"songId":"srv-x","title":"Blue Hour",)"
      R"("artist":"Test Band","album":"Generated"}}})";
  ASSERT_TRUE(service_->script(answer));
  identify_outcomes outcomes;
  ASSERT_TRUE(fingerprinter::instance().identify_recording(recording, 11025, 1, false,
                                                           outcomes.completion(), 5, 0));
  ASSERT_TRUE(outcomes.wait_for(1));
  EXPECT_EQ(0, std::get<0>(outcomes.seen()[0]));
  EXPECT_EQ(5, std::get<2>(outcomes.seen()[0]));
  EXPECT_EQ(std::get<1>(outcomes.seen()[0]), number("SELECT rs_id FROM recognized_songs"));
  EXPECT_EQ(std::vector<std::string>{recording},
            texts("SELECT rs_file_name FROM recognized_songs"));
  EXPECT_EQ(0u, identify_keeper::instance().pending());
}

// A reply whose identification has ended: the keeper drops it, and the
// answer's command stores the song without a completion; an answer
// without a server id asks for no artwork.
TEST_F(IdentifyTest, RepliesForEndedIdentificationsAreDropped) {
  identify_keeper& keeper = identify_keeper::instance();
  EXPECT_FALSE(keeper.finish(12345, -6, -1));
  EXPECT_FALSE(keeper.fail_oldest(-6));
  identify_outcomes outcomes;
  const std::int64_t key = keeper.add("abc", "/nowhere.raw", outcomes.completion(), 4);
  EXPECT_TRUE(keeper.finish(key, -4040, -1));
  EXPECT_FALSE(keeper.finish(key, 0, 5));
  ASSERT_EQ(1u, outcomes.seen().size());
  EXPECT_EQ(std::make_tuple(-4040, std::int64_t{-1}, 4), outcomes.seen()[0]);

  auto* late = new song_recognize_response;
  late->set_uploaded_song_id("abc");
  late->song().title = "Late";
  late->song().artist = "Someone";
  async_queue::instance().add_sequential(new add_recognized_song_command(late));
  testing::drain(async_queue::instance());
  EXPECT_EQ(1, number("SELECT COUNT(*) FROM recognized_songs WHERE rs_title = 'Late'"));
  EXPECT_EQ(1u, outcomes.seen().size());
  EXPECT_FALSE(artwork_manager::instance().is_urgent(""));
}

// Played songs: the eight-part upload, and the song's pending uploads go
// only when it went through.
class PlayedSongTest : public testing::identify_test, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayedSongTest, TheFingerprintUploadClearsThePendingUploads) {
  const bool service_up = GetParam();
  exec(
      "INSERT INTO songs (song_filename, song_server_id, song_upload_id) "
      "VALUES ('/music/a.mp3', 'srv-a', 'up-a')");
  const std::int64_t id = db().last_insert_rowid();
  exec({"INSERT INTO song_uploads (su_type, su_song_id) VALUES (0, ?1), (1, ?1)", {id}});
  registered("srv-a", "up-a");
  if (!service_up) service_->stop();
  const std::vector<std::uint8_t> fingerprint = {1, 0, 0, 0, 2, 0, 0, 0};
  fingerprinter::instance().send_fingerprint(fingerprint, id, 0);
  fingerprinter::instance().send_fingerprint(fingerprint, id + 100, 0);  // no such song
  fingerprinter::instance().send_fingerprint({}, id, 0);                 // nothing to send
  drain_plain_worker_and_queue();
  EXPECT_EQ(service_up ? 0 : 2, number("SELECT COUNT(*) FROM song_uploads"));
  if (!service_up) return;
  const auto requests = service_->requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ((std::vector<std::string>{"upload_id", "fp", "type", "media_type", "data", "user",
                                      "action", "song"}),
            part_names(requests[0]));
  EXPECT_EQ("up-a", part(requests[0], "upload_id"));
  EXPECT_EQ("yes", part(requests[0], "fp"));
  EXPECT_EQ("fingerprint", part(requests[0], "type"));
  EXPECT_EQ("fp", part(requests[0], "media_type"));
  EXPECT_EQ(std::string("\x01\0\0\0\x02\0\0\0", 8), part(requests[0], "data"));
  EXPECT_EQ("user-1", part(requests[0], "user"));
  EXPECT_EQ("fingerprint", part(requests[0], "action"));
  EXPECT_EQ("srv-a", part(requests[0], "song"));
}

INSTANTIATE_TEST_SUITE_P(Service, PlayedSongTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "up" : "down"; });

}  // namespace
}  // namespace core2
