// How long the artwork route takes to give a library its artworks, and how
// many requests it makes.
//
// 1,000 songs in 250 albums (4 songs sharing each album's image), none
// with an artwork, against the stand-in web service on 127.0.0.1: the
// missing-artworks command is posted to the async queue and the clock
// runs until every song points at an artwork file. The look-ups go in
// batches of 100 and the songs of an album share one download, so the
// route should take 10 look-ups and 250 image downloads.
//
// Baseline in the same run: the same 250 images fetched one after the
// other with the HTTP client alone, the transfer cost no route can avoid.
// The figure is the ratio route / baseline (median of the rounds); each
// round uses new songs and images, for the manager asks each song once per
// process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>
#include <boost/filesystem.hpp>

#include "artworks/get_missing_artworks_command.h"
#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/bench/bench_support.h"
#include "web_client/http_client.h"
#include "web_service.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = boost::filesystem;

constexpr int kAlbums = 250;
constexpr int kSongsPerAlbum = 4;
constexpr int kRounds = 3;
constexpr std::size_t kImageBytes = 16 * 1024;

using core2::bench::milliseconds_since;

std::string art_name(int round, int album) {
  return "r" + std::to_string(round) + "-a" + std::to_string(album) + ".jpg";
}

std::string server_id(int round, int album, int song) {
  return "r" + std::to_string(round) + "-a" + std::to_string(album) + "-s" + std::to_string(song);
}

bool seed_round(stand_in::web_service& service, int round) {
  picojson::array art, artworks;
  for (int album = 0; album < kAlbums; ++album) {
    picojson::object a;
    a["name"] = picojson::value(art_name(round, album));
    a["contentType"] = picojson::value(std::string("image/jpeg"));
    a["data"] = picojson::value(std::string(kImageBytes, static_cast<char>('A' + album % 26)));
    art.push_back(picojson::value(a));
    for (int song = 0; song < kSongsPerAlbum; ++song) {
      picojson::object link;
      link["serverId"] = picojson::value(server_id(round, album, song));
      link["art"] = picojson::value(art_name(round, album));
      artworks.push_back(picojson::value(link));
    }
  }
  picojson::object seed;
  seed["art"] = picojson::value(art);
  seed["artworks"] = picojson::value(artworks);
  std::string error;
  if (!service.state().seed(picojson::value(seed), &error)) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    return false;
  }
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  orm::transaction t(db);
  orm::sqlite3stmt insert(db.db(),
                          "INSERT INTO songs (song_filename, song_server_id, song_content_hash) "
                          "VALUES (?, ?, 7)");
  for (int album = 0; album < kAlbums; ++album)
    for (int song = 0; song < kSongsPerAlbum; ++song) {
      orm::statement_reset after_use(insert);
      const std::string id = server_id(round, album, song);
      insert.bind_string(1, "/music/" + id + ".mp3");
      insert.bind_string(2, id);
      if (insert.step() != SQLITE_DONE) return false;
    }
  return t.commit().ok();
}

std::int64_t songs_without_artwork() {
  std::int64_t n = -1;  // also when the count fails
  orm::ignore(core2::dbo_manager::instance().dbo().select_first_int64(
                  "SELECT COUNT(*) FROM songs WHERE song_artwork_id ISNULL", n),
              "-1 is never the count the run waits for");
  return n;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("harmovanta-bench-%%%%-%%%%");
  fs::create_directories(dir / "artworks");
  core2::settings_store& settings = core2::settings_store::instance();
  settings.set_string(core2::settings_keys::db_file_name, (dir / "harmovanta.db").string(), false);
  settings.set_string(core2::settings_keys::artworks_path, (dir / "artworks").string(), false);

  stand_in::web_service_options options;
  options.test_hooks = true;
  options.known_devices = {"user-1"};
  stand_in::web_service service(options);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "the stand-in web service did not start: %s\n", error.c_str());
    return 1;
  }
  settings.set_string(core2::settings_keys::server_url, service.url("/service.php"), false);
  settings.set_string(core2::settings_keys::user_id, "user-1", false);
  core2::core_facade::instance();

  std::vector<double> ratios, route_ms, baseline_ms;
  std::size_t lookups = 0, downloads = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (!seed_round(service, round)) return 1;

    const clock_type::time_point base_start = clock_type::now();
    std::vector<std::uint8_t> bytes;
    for (int album = 0; album < kAlbums; ++album)
      if (core2::http_client::instance().get(service.url("/art/" + art_name(round, album)), bytes,
                                             "image/") != 0)
        return 1;
    baseline_ms.push_back(milliseconds_since(base_start));

    service.clear_requests();
    const clock_type::time_point start = clock_type::now();
    core2::async_queue::instance().add_discardable(new core2::get_missing_artworks_command());
    const clock_type::time_point give_up = start + std::chrono::minutes(5);
    while (songs_without_artwork() != 0) {
      if (clock_type::now() > give_up) {
        std::fprintf(stderr, "round %d: %lld songs still without artwork\n", round,
                     static_cast<long long>(songs_without_artwork()));
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    route_ms.push_back(milliseconds_since(start));
    ratios.push_back(route_ms.back() / baseline_ms.back());
    lookups = downloads = 0;
    for (const stand_in::request_record& r : service.requests()) {
      if (r.path == "/service.php") ++lookups;
      if (r.path.compare(0, 5, "/art/") == 0) ++downloads;
    }
  }
  core2::core_facade::instance().shutdown();
  service.stop();
  fs::remove_all(dir);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("artwork_fetch: %d songs in %d albums, %d rounds (median)\n",
              kAlbums * kSongsPerAlbum, kAlbums, kRounds);
  std::printf("  route (missing-artworks command until every song has its artwork): %.1f ms\n",
              median(route_ms));
  std::printf("  requests per round: %zu look-ups, %zu image downloads\n", lookups, downloads);
  std::printf("  baseline (%d plain image GETs): %.1f ms\n", kAlbums, median(baseline_ms));
  std::printf("  ratio route / baseline: %.2f\n", median(ratios));
  return 0;
}
