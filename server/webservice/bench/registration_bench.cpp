// How fast the stand-in web service registers a library: 10,000 songs sent
// as the player sends them ("upload_songs" in batches of 100), into its
// database file (one transaction per call) against the same calls into an
// in-memory database in the same run (the baseline). Goal: the file under
// 2 s. A second pass sends every batch again, as a player does after lost
// replies: every song must still be asked for its fingerprint.
//
//   webservice_registration_bench [songs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <picojson.h>

#include "service_state.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kBatch = 100;

picojson::object batch(int first, int count) {
  picojson::array songs;
  for (int i = first; i < first + count; ++i) {
    picojson::object song;
    song["localId"] = picojson::value(std::to_string(i));
    song["title"] = picojson::value("song " + std::to_string(i));
    song["artist"] = picojson::value("artist " + std::to_string(i % 300));
    song["album"] = picojson::value("album " + std::to_string(i % 900));
    songs.push_back(picojson::value(song));
  }
  picojson::object params;
  params["userId"] = picojson::value("device-1");
  params["songs"] = picojson::value(songs);
  return params;
}

struct pass {
  double seconds = 0;
  std::size_t asked = 0;  // fingerprints asked for
};

pass register_all(stand_in::service_state& state, int songs) {
  pass out;
  const auto began = clock_type::now();
  for (int first = 0; first < songs; first += kBatch) {
    stand_in::rpc_outcome reply =
        state.call("upload_songs", batch(first, std::min(kBatch, songs - first)), "");
    if (reply.error_code != 0) {
      std::fprintf(stderr, "registration_bench: error %d: %s\n", reply.error_code,
                   reply.error_message.c_str());
      std::exit(1);
    }
    out.asked += reply.result["fingerprint"].get("full").get<picojson::array>().size();
  }
  out.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const core2::testing::temp_dir folder;
  stand_in::service_state on_disk, in_memory;
  std::string error;
  if (!on_disk.open(folder.file("service.sqlite"), &error) || !in_memory.open("", &error)) {
    std::fprintf(stderr, "registration_bench: %s\n", error.c_str());
    return 1;
  }
  on_disk.add_device("device-1");
  in_memory.add_device("device-1");
  const pass memory = register_all(in_memory, songs);
  const pass disk = register_all(on_disk, songs);
  const pass again = register_all(on_disk, songs);
  std::printf(
      "registration of %d songs in batches of %d: database file %.3f s (goal < 2 s), in memory "
      "%.3f s (baseline), ratio %.1fx; fingerprints asked %zu, and %zu when every batch is sent "
      "again (goal: %d both times)\n",
      songs, kBatch, disk.seconds, memory.seconds, disk.seconds / memory.seconds, disk.asked,
      again.asked, songs);
  return disk.asked == static_cast<std::size_t>(songs) &&
                 again.asked == static_cast<std::size_t>(songs)
             ? 0
             : 1;
}
