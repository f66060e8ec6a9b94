// stream_start_bench: how long a song that only another device holds takes
// to sound, from the play command (a double-click) to its first decoded
// frame at the sound device, with two devices that run as separate
// processes (sync_peer) on 127.0.0.1 and the two stand-ins; the
// rendezvous stand-in tells the serving device of the session at once.
// Baseline: the same for a local song of the same device in the same run.
//
//   stream_start_bench [RUNS] [--queued-pongs]
//
// Each run plays the remote song, then the local one (which stops the
// stream, so that the song stays remote). The play command's time comes
// from the device's "play" line, the first frame's from the sound file of
// the ALSA file device, which the device's output creates when it opens
// and writes as soon as frames are decoded (both on the machine's
// monotonic clock). Prints the median and the worst of RUNS (20) for each,
// and their ratio; goal: a median and a worst under 1.5 s. --queued-pongs
// lets the rendezvous stand-in tell the serving device only with its next
// ping (every 7 s), as the servers must at least do.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "core/testing/peer_process.h"
#include "core/testing/stand_in_processes.h"
#include "utils/testing/temp_dir.h"

namespace {

namespace fs = boost::filesystem;
using core2::testing::child;
using core2::testing::wait_until;
using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr double kGoalMs = 1500;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<child> device(const fs::path& home, const core2::testing::stand_in_processes& s,
                              const fs::path& log) {
  auto peer = std::make_unique<child>(
      std::vector<std::string>{HV_SYNC_PEER, home.string(), "--service", s.service_url(),
                               "--rendezvous", s.rendezvous_address(), "--account", "bench",
                               "--device", home.filename().string(), "--tick-ms", "100"},
      log.string());
  std::string line;
  if (!peer->wait_line("ready ", &line, 300s)) {
    std::fprintf(stderr, "%s did not come up (log: %s)\n", home.c_str(), log.c_str());
    return nullptr;
  }
  return peer;
}

// Plays `title` on `player` and answers the milliseconds from the play
// command to the first bytes of sound in `sound`; -1 when none came.
long long time_to_sound(child& player, const std::string& title, const fs::path& sound) {
  boost::system::error_code ec;
  fs::remove(sound, ec);
  const picojson::object play = player.ask("play " + title, "play");
  auto t = play.find("t");
  if (t == play.end() || !t->second.is<double>()) return -1;
  long long sounded = 0;
  if (!wait_until(
          [&] {
            boost::system::error_code e;
            if (fs::file_size(sound, e) == 0 || e) return false;
            sounded = now_ms();
            return true;
          },
          30s, 1ms))
    return -1;
  return sounded - static_cast<long long>(t->second.get<double>());
}

void report(const char* what, std::vector<long long> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("  %s: median %lld ms, worst %lld ms (%zu runs)\n", what, ms[ms.size() / 2],
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const bool queued = argc > 2 && std::string(argv[2]) == "--queued-pongs";
  if (runs <= 0 || runs > 1000 || (argc > 2 && !queued) || argc > 3) {
    std::fprintf(stderr, "usage: %s [runs] [--queued-pongs]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  core2::testing::temp_dir dir;
  // The sound of both devices goes to one file (only A plays).
  const fs::path sound = dir.path() / "sound.raw";
  const std::string config = (dir.path() / "asound.conf").string();
  std::ofstream(config) << "pcm.!default { type file; slave.pcm { type null }; file \""
                        << sound.string() << "\"; format \"raw\" }\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  core2::testing::stand_in_processes servers(
      dir.path(),
      queued ? std::vector<std::string>{"--queued-pongs"} : std::vector<std::string>(), {});
  if (!servers.start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER)) {
    std::fprintf(stderr, "the stand-ins did not start\n");
    return 1;
  }
  const fs::path a = dir.path() / "Alpha", b = dir.path() / "Bravo";
  fs::create_directories(a / "Music");
  fs::create_directories(b / "Music");
  core2::testing::write_pcm_wav((a / "Music" / "Alpha Local.wav").string(), kRate, 2,
                                core2::testing::numbered_stereo(kRate * 10));
  core2::testing::write_pcm_wav((b / "Music" / "Bravo Remote.wav").string(), kRate, 2,
                                core2::testing::numbered_stereo(kRate * 180));
  std::unique_ptr<child> alpha = device(a, servers, dir.path() / "Alpha.log");
  std::unique_ptr<child> bravo = alpha ? device(b, servers, dir.path() / "Bravo.log") : nullptr;
  if (!bravo) return 1;
  const std::string db = (a / ".local" / "share" / "Harmovanta" / "harmovanta.db").string();
  if (!wait_until(
          [&] {
            const picojson::object state = alpha->ask("state", "state");
            auto remote = state.find("remote");
            return remote != state.end() && remote->second.is<double>() &&
                   remote->second.get<double>() >= 1;
          },
          120s, 200ms)) {
    std::fprintf(stderr, "the song of B did not reach A's library\n");
    return 1;
  }

  std::printf("stream start: from the play command to the first decoded frame\n");
  std::vector<long long> remote, local;
  for (int i = 0; i < runs; ++i) {
    const long long r = time_to_sound(*alpha, "Bravo Remote", sound);
    const long long l = time_to_sound(*alpha, "Alpha Local", sound);
    if (r < 0 || l < 0) {
      std::fprintf(stderr, "run %d: no sound (%s)\n", i + 1, r < 0 ? "remote" : "local");
      return 1;
    }
    remote.push_back(r);
    local.push_back(l);
  }
  report("a song held by the other device", remote);
  report("baseline, a local song", local);
  std::sort(remote.begin(), remote.end());
  std::sort(local.begin(), local.end());
  const long long base = std::max<long long>(1, local[local.size() / 2]);
  std::printf("  ratio of the medians: %.1f\n",
              static_cast<double>(remote[remote.size() / 2]) / static_cast<double>(base));
  const bool met = remote[remote.size() / 2] < kGoalMs && remote.back() < kGoalMs;
  std::printf("goal: median and worst under %.0f ms: %s\n", kGoalMs,
              met ? "goal met" : "GOAL MISSED");
  alpha->send("quit");
  bravo->send("quit");
  int status = 0;
  alpha->wait_exit(60s, &status);
  bravo->wait_exit(60s, &status);
  return 0;
}
