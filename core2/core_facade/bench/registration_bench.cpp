// registration_bench: a trusted start registers a library of 10,000 songs
// that the web service does not know yet with the stand-in web service on
// this machine: every "upload_songs" batch of 100, the closing request, the
// reply commands with their artwork lookups and mood-map requests, until
// the pass is closed (status bit 16 off, sync blocker given back), every
// mood-map reply is applied and every artwork look-up answered (half the
// songs have none; the stand-in has no art for them). Goal: under 10 s.
//
// Baseline, in the same run: the same pass for a tenth of the songs, so
// the ratio shows how the pass grows with the library (each batch's reply
// asks for the moods of every song known so far, so it grows faster than
// linearly).
//
//   registration_bench [songs]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "json_rpc/json_empty_request.h"
#include "moods/mood_manager.h"
#include "synchronization/synchronization_manager.h"
#include "utils/bench/bench_support.h"
#include "utils/core_status.h"
#include "utils/testing/temp_dir.h"
#include "web_client/communication_manager.h"
#include "web_lookups/artwork_requests.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_service.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace keys = core2::settings_keys;

using core2::bench::seconds_since;

// One registration in a process of its own (the core's services are
// process-wide): fills a library of `songs` songs without server ids (every
// second one without an artwork), starts the core as a trusted device
// against a fresh stand-in and waits for the pass and its follow-ups.
// The child's exit code tells success; its time goes to `seconds_file`.
int register_library(int songs, const std::string& folder, const std::string& seconds_file) {
  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::db_file_name, folder + "/harmovanta.db", false);
  s.set_string(keys::mood_map_file, folder + "/moodmap", false);
  const std::string artworks = folder + "/artworks";
  if (::mkdir(artworks.c_str(), 0700) != 0) return 3;
  s.set_string(keys::artworks_path, artworks, false);
  s.set_string(keys::harmovanta_path, folder, false);
  s.set_string(keys::p2p_path, folder, false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  core2::bench::library_refs refs;
  if (!core2::bench::make_references(db, core2::bench::library_shape(songs), false, refs) ||
      !core2::bench::insert_songs(db, refs, "reg", 0, songs, 1000) ||
      !db.exec("UPDATE songs SET song_artwork_id = NULL WHERE song_id % 2 = 0"))
    return 3;

  stand_in::web_service_options options;
  options.known_devices = {"user-bench"};
  stand_in::web_service service(options);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "the stand-in did not start: %s\n", error.c_str());
    return 4;
  }
  s.set_string(keys::server_url, service.url("/service.php"), false);
  s.set_string(keys::user_id, "user-bench", true);
  s.set_bool(keys::is_trusted, true, true);

  core2::core_facade& core = core2::core_facade::instance();
  core2::mood_manager& moods = core2::mood_manager::instance();
  const int generation = moods.generation();
  std::atomic<int> mood_requests{0};
  std::atomic<int> artwork_ids{0};
  core2::communication_manager::instance().set_post_observer([&](const core2::comm_request& r) {
    if (dynamic_cast<const core2::get_mood_map_request*>(&r) != nullptr) ++mood_requests;
    if (auto* artworks = dynamic_cast<const core2::get_artwork_request*>(&r))
      artwork_ids += static_cast<int>(artworks->songs().size());
  });
  std::atomic<int> uploading_changes{0};
  core2::core_status::connect([&](int mask) {
    static bool on = false;
    const bool now = (mask & core2::core_status::uploading) != 0;
    if (now != on) ++uploading_changes;
    on = now;
  });
  core2::synchronization_manager& sync = core2::synchronization_manager::instance();

  const auto start = clock_type::now();
  core.start(true);
  const int batches = (songs + 99) / 100;
  bool done = false;
  while (!done && seconds_since(start) < 30) {
    std::int64_t without = -1;
    orm::ignore(
        db.select_first_int64("SELECT COUNT(*) FROM songs WHERE song_server_id ISNULL", without),
        "-1 is not done");
    done = without == 0 && uploading_changes >= 2 && sync.is_sync_allowed() &&
           mood_requests == batches && moods.generation() - generation == batches &&
           artwork_ids >= songs / 2;
    if (!done) usleep(2000);
  }
  // The artwork look-ups run on the plain worker by priority and in posting
  // order: an empty request behind them completes once they are answered.
  std::atomic<bool> looked_up{false};
  if (done) {
    core2::communication_manager::instance().post(new core2::json_empty_request(
        [&](core2::json_response*, core2::json_error*, bool&) { looked_up = true; },
        core2::json_request_base::handler(), 0));
    while (!looked_up && seconds_since(start) < 30) usleep(2000);
    done = looked_up;
  }
  const double took = seconds_since(start);
  if (!done) {
    std::int64_t without = -1;
    orm::ignore(
        db.select_first_int64("SELECT COUNT(*) FROM songs WHERE song_server_id ISNULL", without),
        "-1 is printed");
    std::fprintf(stderr,
                 "not done: %lld songs without server id, %d status changes, sync %s, "
                 "%d of %d mood requests, %d mood replies, %d artwork ids\n",
                 static_cast<long long>(without), uploading_changes.load(),
                 sync.is_sync_allowed() ? "allowed" : "blocked", mood_requests.load(), batches,
                 moods.generation() - generation, artwork_ids.load());
  }
  core.shutdown();
  if (FILE* f = std::fopen(seconds_file.c_str(), "w")) {
    std::fprintf(f, "%.6f\n", took);
    std::fclose(f);
  }
  return done ? 0 : 5;
}

// Runs one registration in a child process; its time, or -1.
double timed_registration(int songs, const core2::testing::temp_dir& dir, const char* name) {
  const std::string folder = dir.file(name);
  const std::string seconds_file = folder + ".seconds";
  if (::mkdir(folder.c_str(), 0700) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) std::_Exit(register_library(songs, folder, seconds_file));
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "registering %d songs failed (exit %d)\n", songs,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return -1;
  }
  double seconds = -1;
  if (FILE* f = std::fopen(seconds_file.c_str(), "r")) {
    if (std::fscanf(f, "%lf", &seconds) != 1) seconds = -1;
    std::fclose(f);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (songs < 10) return 2;
  core2::testing::temp_dir dir;
  const double baseline = timed_registration(songs / 10, dir, "baseline");
  const double full = timed_registration(songs, dir, "full");
  if (baseline < 0 || full < 0) return 1;
  std::printf("registration of %5d songs (baseline): %7.3f s\n", songs / 10, baseline);
  std::printf("registration of %5d songs:            %7.3f s  (%.1f x baseline; goal < 10 s)\n",
              songs, full, baseline > 0 ? full / baseline : 0.0);
  return full < 10.0 ? 0 : 1;
}
