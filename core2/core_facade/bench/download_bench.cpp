// download_bench: a playlist of 50 songs (200 KiB each) that device A
// selects for sync is fetched from device B, both sync_peer processes on
// 127.0.0.1 with the two stand-ins, at 0 % and at 1 % datagram loss (each
// device drops that share of the peer-to-peer datagrams it receives). The
// time runs from the selection to the last song held as a file on A.
//
// Baseline, in the same run: the bare ENet reliable transfer of the
// p2plib transfer benchmark (p2p_transfer_bench loopback) at the same loss;
// the figure printed is the download's throughput as a share of it.
//
// Each song is its own request: a web lookup, the rendezvous servers'
// introduction (on the devices' next ping, every second here with
// --ping-ms 1000; every 7 s by default) and one session.
//
//   download_bench [SONGS]
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "core/testing/stand_in_processes.h"
#include "importer/tests/tag_fixture.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using core2::testing::child;
using core2::testing::wait_until;

constexpr std::size_t kPadding = 200 * 1024;

long long one_number(const std::string& db_file, const std::string& sql) {
  long long value = -1;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

// The bare ENet figures (MB/s by loss) of p2p_transfer_bench loopback.
std::map<unsigned, double> bare_enet_figures() {
  std::map<unsigned, double> out;
  core2::testing::temp_dir dir;
  child bench({HV_P2P_TRANSFER_BENCH, "loopback"}, dir.file("transfer.log"));
  std::string line;
  for (std::size_t at = 0; out.size() < 2;) {
    if (!bench.wait_line("bare ENet reliable", &line, 600s, at, &at)) break;
    ++at;
    unsigned loss = 0;
    double mbps = 0;
    if (std::sscanf(line.c_str(), "bare ENet reliable loss %u%%: %lf MB/s", &loss, &mbps) == 2 &&
        (loss == 0 || loss == 1))
      out[loss] = mbps;
  }
  return out;
}

class run {
 public:
  bool start_servers() { return servers_.start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER); }

  // B's music: `songs` tagged files of 200 KiB; A's: one.
  void make_music(int songs) {
    std::mt19937 random(47);
    for (int n = 1; n <= songs + 1; ++n) {
      const bool on_b = n <= songs;
      const fs::path folder = home(on_b ? "B" : "A") / "Music";
      fs::create_directories(folder);
      char title[64];
      std::snprintf(title, sizeof title, "%s Song %03d", on_b ? "Bravo" : "Alpha", n);
      const fs::path file = folder / (std::string(title) + ".mp3");
      fs::copy_file(core2::testing::seed_path("mp3"), file, fs::copy_option::overwrite_if_exists);
      core2::testing::generic_tags tags;
      tags.title = title;
      tags.artist = "Bench Artist";
      tags.album = "Bench Album";
      tags.track = static_cast<unsigned>(n);
      core2::testing::write_generic_tags(file.string(), tags);
      std::string padding(kPadding, '\0');
      for (char& c : padding) c = static_cast<char>(random());
      std::ofstream(file.string(), std::ios::binary | std::ios::app) << padding;
      if (on_b) bytes_ += fs::file_size(file);
    }
  }

  bool start(const char* name, unsigned loss) {
    std::unique_ptr<child>& device = name[0] == 'A' ? a_ : b_;
    device.reset();
    device = std::make_unique<child>(
        std::vector<std::string>{
            HV_SYNC_PEER, home(name).string(), "--service", servers_.service_url(), "--rendezvous",
            servers_.rendezvous_address(), "--account", "bench", "--password", "bench", "--device",
            name, "--tick-ms", "100", "--ping-ms", "1000", "--loss-percent", std::to_string(loss)},
        dir_.file(std::string(name) + ".log"));
    std::string line;
    return device->wait_line("ready ", &line, 300s);
  }
  bool stop() {
    for (std::unique_ptr<child>* device : {&a_, &b_}) {
      (*device)->signal(SIGTERM);
      int status = 0;
      if (!(*device)->wait_exit(60s, &status)) return false;
    }
    return true;
  }

  long long playlist_songs_on_a(const char* condition) {
    return one_number(db("A"),
                      std::string("SELECT COUNT(*) FROM playlist_songs JOIN songs ON pls_song_id = "
                                  "song_id WHERE pls_playlist_id = (SELECT playlist_id FROM "
                                  "playlists WHERE playlist_name = 'Bench') AND ") +
                          condition);
  }

  // Seconds from A's selection of the playlist to its last song local;
  // negative when it did not end within 10 minutes.
  double download(int songs) {
    const auto start = std::chrono::steady_clock::now();
    a_->ask("select Bench", "selected");
    if (!wait_until([&] { return playlist_songs_on_a("song_sp_id IS NULL") == songs; }, 600s, 20ms))
      return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bool unselect(int songs) {
    a_->ask("unselect Bench", "selected");
    return wait_until([&] { return playlist_songs_on_a("song_sp_id IS NOT NULL") == songs; }, 120s,
                      100ms);
  }

  fs::path home(const char* name) const { return dir_.path() / name; }
  std::string db(const char* name) const {
    return (home(name) / ".local" / "share" / "Harmovanta" / "harmovanta.db").string();
  }
  child& a() { return *a_; }
  child& b() { return *b_; }
  double megabytes() const { return static_cast<double>(bytes_) / 1e6; }

 private:
  core2::testing::temp_dir dir_;
  core2::testing::stand_in_processes servers_{dir_.path(), {}, {}};
  std::unique_ptr<child> a_, b_;
  std::uintmax_t bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (songs <= 0 || songs > 1000) {
    std::fprintf(stderr, "usage: %s [SONGS (1..1000)]\n", argv[0]);
    return 2;
  }
  const std::map<unsigned, double> bare = bare_enet_figures();
  if (bare.size() != 2) {
    std::fprintf(stderr, "download_bench: no bare ENet figures from p2p_transfer_bench\n");
    return 1;
  }
  run r;
  if (!r.start_servers()) {
    std::fprintf(stderr, "download_bench: the stand-ins did not start\n");
    return 1;
  }
  r.make_music(songs);
  std::printf("%d songs, %.1f MB, from one peer on loopback (pings every second)\n", songs,
              r.megabytes());
  int status = 0;
  for (unsigned loss : {0u, 1u}) {
    if (!r.start("A", loss) || !r.start("B", loss)) {
      std::fprintf(stderr, "download_bench: a device did not come up\n");
      return 1;
    }
    if (loss == 0) {
      if (r.b().ask("playlist " + std::to_string(songs) + " Bench", "playlist").empty()) return 1;
    }
    if (!wait_until([&] { return r.playlist_songs_on_a("song_sp_id IS NOT NULL") == songs; }, 300s,
                    100ms)) {
      std::fprintf(stderr, "download_bench: the playlist did not reach A\n");
      return 1;
    }
    const double seconds = r.download(songs);
    if (seconds < 0) {
      std::printf("loss %u%%: did not finish within 600 s\n", loss);
      status = 1;
    } else {
      const double mbps = r.megabytes() / seconds;
      std::printf(
          "loss %u%%: %6.1f s  %6.2f MB/s  %.2f s a song  %6.2f%% of bare ENet (%.2f MB/s)\n", loss,
          seconds, mbps, seconds / songs, 100 * mbps / bare.at(loss), bare.at(loss));
    }
    if (!r.unselect(songs) || !r.stop()) {
      std::fprintf(stderr, "download_bench: the devices did not stop cleanly\n");
      return 1;
    }
  }
  return status;
}
