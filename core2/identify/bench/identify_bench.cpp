// Song identification end to end on the local stand-in web service, over
// generated songs (fingerprinter/testing/generated_songs.h):
//
// latency   from the end of an 8 s recording (the file is written) to the
//           identify completion, 20 runs: median and worst, against the
//           baseline of one plain "song_recognize" round trip to the same
//           service in the same run; and the median, 95th percentile and
//           worst of every identification the bench makes (goal: 95th
//           percentile under 300 ms at 2,000 songs, under 500 ms at
//           10,000);
// memory    how far the process's resident memory rises while the service
//           takes the catalogue and answers the identifications (the
//           songs and excerpts are made before);
// index     a played song's fingerprint upload once the catalogue is in
//           use (the service adds the song to its index) against building
//           the whole index of the catalogue anew, the baseline: no
//           rebuild after a played song (one more song, registered with
//           the catalogue, whose fingerprint the service still asks for);
// accuracy  8 s excerpts (random offsets) of 50 catalogue songs of 60 s per
//           run, with pink noise at 10 dB SNR, identified through the
//           service (goal: at least 95 % recognised as the right song),
//           next to the clean excerpts as the baseline; and 8 s excerpts of
//           50 songs outside the catalogue (goal: no song recognised).
//
// The catalogue (default 2,000 songs) reaches the service through the
// normal path: "upload_songs" registers the songs, and the played-song
// upload sends each song's words as the player computes them while
// playing it (44.1 kHz stereo). The excerpts go through the recorder's
// format (mono, 11,025 Hz) and the recording path. Making songs is most
// of the bench's time: every excerpt is drawn before the catalogue is made
// and cut from its song then (about 300 MB of recordings at 800), so each
// catalogue song is made once; songs outside it are made 11 s long.
//
// A run draws its excerpts and noise from a seed. Fifty songs give a rate
// to within about 3 %, so the bench makes `runs` runs (default 16: 800
// excerpts of each kind) with the seeds from `first seed` (default 0) on,
// and reports each run and all of them together, the identification rate
// with its 95 % confidence interval (Wilson score):
//
//   identify_bench [first seed [runs [catalogue songs [folder [made songs]]]]]
//
// With a folder, the songs' words and the excerpts are kept there between
// runs of the same seeds and sizes (making 2,000 songs of 60 s takes about
// 5,000 CPU-seconds), so that two trees can be compared turn by turn. With
// fewer made songs than catalogue songs, the catalogue is filled with
// songs derived from the made ones: song s beyond them has the words of
// made song s mod made, each word changed by the same constant of its own
// (a different word for every song s / made, of 16 bits set). Such a song
// keeps the made song's spacing of words and how its words differ from one
// another, but lies as far from every recording as an unrelated song: the
// index, the votes and the comparisons cost what songs of their own would,
// while the excerpts (all of made songs) meet songs of their own only
// among the made ones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "fingerprinter/testing/generated_songs.h"
#include "identify/fingerprint_uploads.h"
#include "identify/fingerprinter.h"
#include "uploads/upload_replies.h"
#include "uploads/upload_songs_request.h"
#include "utils/bench/bench_support.h"
#include "utils/little_endian.h"
#include "utils/testing/temp_dir.h"
#include "web_client/communication_manager.h"
#include "web_client/json_response.h"
#include "web_lookups/service_replies.h"
#include "web_lookups/song_recognize_request.h"
#include "web_service.h"

namespace core2 {
namespace {

using namespace testing::generated;
using clock_type = std::chrono::steady_clock;

constexpr int kPerRun = 50;
constexpr int kOutside = 50;
constexpr int kExcerptSeconds = 8;
constexpr int kLatencyRuns = 20;
// The catalogue's songs are of a real song's length or near it.
constexpr int kCatalogueSeconds = 60;
// Songs outside the catalogue are made only as long as an excerpt needs.
constexpr int kStrangerSeconds = kExcerptSeconds + 3;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The nearest-rank percentile `p` (0 to 100) of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100 * sorted.size()));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Waits for one identify completion at a time.
class waiter {
 public:
  fingerprinter::identify_completion completion() {
    return [this](int error, std::int64_t id, int) {
      std::lock_guard<std::mutex> guard(_lock);
      _error = error;
      _id = id;
      _done = true;
      _wake.notify_all();
    };
  }
  int wait(std::int64_t* id) {
    std::unique_lock<std::mutex> lock(_lock);
    _wake.wait(lock, [&] { return _done; });
    _done = false;
    *id = _id;
    return _error;
  }

 private:
  std::mutex _lock;
  std::condition_variable _wake;
  bool _done = false;
  int _error = 0;
  std::int64_t _id = 0;
};

void write_raw(const std::string& path, const pcm_t& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * 2));
}

pcm_t stereo_excerpt(const pcm_t& song, long start_frame) {
  const auto first = song.begin() + start_frame * 2;
  return pcm_t(first, first + static_cast<long>(kRate) * kExcerptSeconds * 2);
}

// The title of the song that identification `code`, `id` gave ("" when
// none).
std::string identified_title(int code, std::int64_t id) {
  if (code != 0) return "";
  std::string title;
  // No row, or a failed read, leaves the title empty: counted as wrong.
  orm::ignore(dbo_manager::instance().dbo().select_string(
                  {"SELECT rs_title FROM recognized_songs WHERE rs_id = ?", {id}}, title),
              "an empty title counts as not identified");
  return title;
}

// Songs are made on up to four cores, leaving the rest of a shared machine
// to others (the identifications themselves go one at a time, when nothing
// else runs).
int makers() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4); }

template <typename Body>
void parallel_for(int n, Body body) {
  bench::parallel_for(n, makers(), body);
}

// The seed of catalogue song `s`; of song `s` outside the catalogue.
unsigned catalogue_seed(int s) { return 1000 + static_cast<unsigned>(s); }
unsigned outside_seed(unsigned run_seed, int s) {
  return 900000 + 10000 * run_seed + static_cast<unsigned>(s);
}

std::vector<std::uint8_t> bytes_of(const words_t& words) {
  std::string bytes;
  for (std::uint32_t word : words) append_le32(bytes, word);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The words of every song and the samples of every excerpt, kept in a
// file between runs: false when the file is not there or not whole.
constexpr char kCacheMagic[8] = {'h', 'v', 'i', 'd', 'b', 'n', 'c', '1'};

template <typename T>
bool read_vector(std::istream& in, std::vector<T>* v) {
  std::uint64_t n = 0;
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n) || n > (1u << 28)) return false;
  v->resize(n);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(v->data()), static_cast<std::streamsize>(n * sizeof(T))));
}

template <typename T>
void write_vector(std::ostream& out, const std::vector<T>& v) {
  const std::uint64_t n = v.size();
  out.write(reinterpret_cast<const char*>(&n), sizeof n);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
}

bool load_made(const std::string& path, std::vector<words_t>* words,
               const std::vector<pcm_t*>& recordings) {
  std::ifstream in(path, std::ios::binary);
  char magic[sizeof kCacheMagic];
  if (!in.read(magic, sizeof magic) || !std::equal(magic, magic + sizeof magic, kCacheMagic))
    return false;
  for (words_t& w : *words)
    if (!read_vector(in, &w)) return false;
  for (pcm_t* r : recordings)
    if (!read_vector(in, r)) return false;
  return true;
}

void save_made(const std::string& path, const std::vector<words_t>& words,
               const std::vector<pcm_t*>& recordings) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out.write(kCacheMagic, sizeof kCacheMagic);
    for (const words_t& w : words) write_vector(out, w);
    for (const pcm_t* r : recordings) write_vector(out, *r);
    if (!out) return;
  }
  std::rename(part.c_str(), path.c_str());
}

// Registers songs [first, first + count) with "upload_songs" and hands back
// their server and upload ids.
void register_songs(int first, int count, std::vector<std::string>* server_ids,
                    std::vector<std::string>* upload_ids) {
  auto* request = new upload_songs_request(
      [&](json_response* response, json_error*, bool&) {
        auto* reply = dynamic_cast<upload_songs_response*>(response);
        if (reply == nullptr) return;
        for (const auto& song : reply->songs()) {
          const int s = std::atoi(song.first.c_str());
          if (s < first || s >= first + count) continue;
          (*server_ids)[s] = song.second.server_id;
          (*upload_ids)[s] = song.second.upload_id;
        }
      },
      upload_songs_request::handler());
  for (int s = first; s < first + count; ++s) {
    upload_song_json_t song;
    song.localId = std::to_string(s);
    song.title = "song " + std::to_string(s);
    song.artist = "artist " + std::to_string(s);
    song.album = "album";
    request->songs().push_back(song);
  }
  communication_manager::instance().process_now(request);
}

// The played-song upload of a song's words; true when it went through.
bool upload_played(const std::string& server_id, const std::string& upload_id,
                   const words_t& words) {
  int result = -1;
  auto* request = new fingerprint_request([&](int r, int, std::int64_t) { result = r; }, 0, false);
  request->song = server_id;
  request->upload_id = upload_id;
  request->data = bytes_of(words);
  communication_manager::instance().process_now(request);
  return result == 0;
}

}  // namespace
}  // namespace core2

int main(int argc, char** argv) {
  using namespace core2;
  const unsigned first_seed =
      argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 0;
  const int runs = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 1000) : 16;
  const int songs = argc > 3 ? std::clamp(std::atoi(argv[3]), kPerRun, 100000) : 2000;
  const int made = argc > 5 ? std::clamp(std::atoi(argv[5]), kPerRun, songs) : songs;
  const std::string kept = argc > 4 ? std::string(argv[4]) + "/identify-" + std::to_string(made) +
                                          "x" + std::to_string(kCatalogueSeconds) + "s-" +
                                          std::to_string(first_seed) + "-" + std::to_string(runs) +
                                          ".made"
                                    : "";
  const testing::temp_dir folder;
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::db_file_name, folder.file("harmovanta.db"), false);
  dbo_manager::instance().dbo();
  register_service_replies();
  register_upload_replies();

  stand_in::web_service_options options;
  options.known_devices = {"user-1"};
  // The whole catalogue is uploaded at once and kept.
  options.played_words.held_bytes = 0;
  options.played_words.bytes_per_source = 0;
  stand_in::web_service service(options);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "identify_bench: the stand-in did not start: %s\n", error.c_str());
    return 1;
  }
  settings.set_string(settings_keys::server_url, service.url("/service.php"), false);
  settings.set_string(settings_keys::server_upload_url, service.url("/upload_service.php"), false);
  settings.set_string(settings_keys::user_id, "user-1", false);

  // What the bench will play, drawn before any song is made: the songs and
  // offsets of the latency runs and of each accuracy run (kPerRun distinct
  // catalogue songs, each with a clean and a noisy excerpt from offsets of
  // their own, and kOutside songs outside the catalogue). A catalogue song
  // is made once: its excerpts are cut while its words are computed.
  struct excerpt_plan {
    int song = 0;
    long start = 0;      // frame of the song where the excerpt begins
    double snr = 0;      // pink noise at this SNR in dB (0: clean)
    unsigned noise = 0;  // the noise's seed
    pcm_t recording;     // the excerpt in the recorder's format
  };
  std::mt19937 random(2026 + first_seed);
  auto random_start = [&](long song_frames) {
    return std::uniform_int_distribution<long>(kRate,
                                               song_frames - (kExcerptSeconds + 1) * kRate)(random);
  };
  const long song_frames = static_cast<long>(kRate) * kCatalogueSeconds;
  const long stranger_frames = static_cast<long>(kRate) * kStrangerSeconds;
  std::vector<excerpt_plan> latency_plan(kLatencyRuns);
  for (excerpt_plan& e : latency_plan) {
    e.song = std::uniform_int_distribution<int>(0, made - 1)(random);
    e.start = random_start(song_frames);
  }
  // Per run: kPerRun clean, kPerRun noisy, kOutside strangers.
  std::vector<std::vector<excerpt_plan>> clean_plan(runs), noisy_plan(runs), stranger_plan(runs);
  for (int run = 0; run < runs; ++run) {
    const unsigned seed = first_seed + static_cast<unsigned>(run);
    random.seed(2026 + seed);
    std::vector<int> all(made);
    for (int s = 0; s < made; ++s) all[s] = s;
    std::shuffle(all.begin(), all.end(), random);
    clean_plan[run].resize(kPerRun);
    noisy_plan[run].resize(kPerRun);
    for (int i = 0; i < kPerRun; ++i) {
      clean_plan[run][i].song = noisy_plan[run][i].song = all[i];
      clean_plan[run][i].start = random_start(song_frames);
    }
    for (int i = 0; i < kPerRun; ++i) {
      noisy_plan[run][i].start = random_start(song_frames);
      noisy_plan[run][i].snr = 10;
      noisy_plan[run][i].noise = 77 + 1000 * seed + static_cast<unsigned>(i);
    }
    stranger_plan[run].resize(kOutside);
    for (int s = 0; s < kOutside; ++s) {
      stranger_plan[run][s].song = s;
      stranger_plan[run][s].start = random_start(stranger_frames);
    }
  }
  std::vector<std::vector<excerpt_plan*>> cut_from(made);
  for (excerpt_plan& e : latency_plan) cut_from[e.song].push_back(&e);
  for (int run = 0; run < runs; ++run) {
    for (excerpt_plan& e : clean_plan[run]) cut_from[e.song].push_back(&e);
    for (excerpt_plan& e : noisy_plan[run]) cut_from[e.song].push_back(&e);
  }
  auto cut = [](const pcm_t& song, excerpt_plan* e) {
    pcm_t stereo = stereo_excerpt(song, e->start);
    if (e->snr > 0) stereo = pink_noise(stereo, e->snr, e->noise);
    e->recording = to_recording(stereo);
  };

  // The catalogue, through the normal path: registered in batches of 100,
  // then each song's words as the played-song upload sends them. One more
  // song is registered whose words wait for the index section (made as
  // made song `made`).
  const wavetable w;
  const int played = songs;
  std::vector<std::string> server_ids(songs + 1), upload_ids(songs + 1);
  std::vector<words_t> made_words(made + 1);
  std::vector<pcm_t*> recordings;
  for (excerpt_plan& e : latency_plan) recordings.push_back(&e.recording);
  for (int run = 0; run < runs; ++run)
    for (auto* plan : {&clean_plan[run], &noisy_plan[run], &stranger_plan[run]})
      for (excerpt_plan& e : *plan) recordings.push_back(&e.recording);
  const auto catalogue_began = clock_type::now();
  if (kept.empty() || !load_made(kept, &made_words, recordings)) {
    parallel_for(made + 1, [&](int s) {
      const pcm_t song = make_song(catalogue_seed(s), w, kCatalogueSeconds);
      made_words[s] = fingerprint(kRate, 2, song);
      if (s < made)
        for (excerpt_plan* e : cut_from[s]) cut(song, e);
    });
    // The strangers: songs of their own, only as long as an excerpt needs.
    parallel_for(runs * kOutside, [&](int i) {
      excerpt_plan& e = stranger_plan[i / kOutside][i % kOutside];
      const unsigned seed = first_seed + static_cast<unsigned>(i / kOutside);
      cut(make_song(outside_seed(seed, e.song), w, kStrangerSeconds), &e);
    });
    if (!kept.empty()) save_made(kept, made_words, recordings);
  }
  std::vector<words_t> words(songs + 1);
  for (int s = 0; s < songs; ++s) {
    words[s] = made_words[s % made];
    if (s < made) continue;
    std::mt19937 constant_of(static_cast<unsigned>(s / made));
    std::uint32_t constant = 0;
    while (__builtin_popcount(constant) < 16) constant |= 1u << (constant_of() % 32);
    for (std::uint32_t& word : words[s]) word ^= constant;
  }
  words[played] = made_words[made];
  std::vector<words_t>().swap(made_words);
  const double made_s = std::chrono::duration<double>(clock_type::now() - catalogue_began).count();
  const long made_kb = bench::resident_kb();
  const bench::peak_memory service_memory;
  for (int first = 0; first <= songs; first += 100)
    register_songs(first, std::min(100, songs + 1 - first), &server_ids, &upload_ids);
  for (int s = 0; s < songs; ++s) {
    if (server_ids[s].empty() || !upload_played(server_ids[s], upload_ids[s], words[s])) {
      std::fprintf(stderr, "identify_bench: song %d did not reach the service\n", s);
      return 1;
    }
  }
  std::printf(
      "catalogue: %d songs of %d s (%d made, the rest derived from them) registered and uploaded "
      "in %.1f s (songs and excerpts made or read in %.1f s, %d threads)\n",
      songs, kCatalogueSeconds, made,
      std::chrono::duration<double>(clock_type::now() - catalogue_began).count(), made_s, makers());
  std::fflush(stdout);

  fingerprinter& identify = fingerprinter::instance();
  waiter done;
  const std::string recording = folder.file("take.raw");
  auto identify_samples = [&](const pcm_t& mono, std::int64_t* id) {
    write_raw(recording, mono);
    const auto began = clock_type::now();
    // The previous identification may be leaving its thread still (its
    // completion can come first): it is refused until then, for a moment.
    while (!identify.identify_recording(recording, kRecordingRate, 1, false, done.completion(), 0,
                                        0)) {
      if (clock_type::now() - began > std::chrono::seconds(10)) {
        std::fprintf(stderr, "identify_bench: the identification was refused\n");
        std::exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int code = done.wait(id);
    return std::make_pair(code, clock_type::now() - began);
  };

  // Latency.
  std::vector<double> latency, baseline, every_latency;
  for (const excerpt_plan& e : latency_plan) {
    std::int64_t id = 0;
    latency.push_back(ms(identify_samples(e.recording, &id).second));
    every_latency.push_back(latency.back());

    std::mutex lock;
    std::condition_variable wake;
    bool answered = false;
    auto* plain = new song_recognize_request(
        [&](json_response*, json_error*, bool&) {
          std::lock_guard<std::mutex> guard(lock);
          answered = true;
          wake.notify_all();
        },
        song_recognize_request::handler());
    plain->song_id = "nothing";
    plain->media_type = "fp";
    const auto began = clock_type::now();
    communication_manager::instance().post(plain);
    std::unique_lock<std::mutex> guard(lock);
    wake.wait(guard, [&] { return answered; });
    baseline.push_back(ms(clock_type::now() - began));
  }
  std::sort(latency.begin(), latency.end());
  std::sort(baseline.begin(), baseline.end());
  const double median = (latency[9] + latency[10]) / 2;
  const double base_median = (baseline[9] + baseline[10]) / 2;
  std::printf(
      "identify latency (end of an 8 s recording to the result, %d runs): median %.1f ms, worst "
      "%.1f ms (goal < 300 ms); one song_recognize round trip: median %.2f ms; ratio %.0fx\n",
      kLatencyRuns, median, latency.back(), base_median, median / base_median);

  // A played song's upload while the index is in use, against building
  // the whole index anew (what the service did after every played song).
  const auto upload_began = clock_type::now();
  if (!upload_played(server_ids[played], upload_ids[played], words[played])) {
    std::fprintf(stderr, "identify_bench: the played song's upload failed\n");
    return 1;
  }
  const double upload_ms = ms(clock_type::now() - upload_began);
  const auto build_began = clock_type::now();
  {
    stand_in::fingerprint_catalogue whole;
    for (int s = 0; s < songs; ++s) whole.set(server_ids[s], words[s]);
  }
  const double build_ms = ms(clock_type::now() - build_began);
  std::printf(
      "a played song's fingerprint upload at %d songs: %.1f ms; building the whole index anew: "
      "%.1f ms (baseline); ratio %.2f\n",
      songs, upload_ms, build_ms, upload_ms / build_ms);
  std::fflush(stdout);

  // Accuracy.
  int clean_total = 0, noisy_total = 0, false_total = 0;
  for (int run = 0; run < runs; ++run) {
    const unsigned seed = first_seed + static_cast<unsigned>(run);
    auto right = [&](std::vector<excerpt_plan>& plan) {
      int count = 0;
      for (excerpt_plan& e : plan) {
        std::int64_t id = 0;
        const auto result = identify_samples(e.recording, &id);
        every_latency.push_back(ms(result.second));
        if (identified_title(result.first, id) == "song " + std::to_string(e.song)) ++count;
        pcm_t().swap(e.recording);
      }
      return count;
    };
    const int clean = right(clean_plan[run]);
    const int noisy = right(noisy_plan[run]);
    int false_matches = 0;
    for (excerpt_plan& e : stranger_plan[run]) {
      std::int64_t id = 0;
      const auto result = identify_samples(e.recording, &id);
      every_latency.push_back(ms(result.second));
      if (result.first == 0) ++false_matches;
      pcm_t().swap(e.recording);
    }
    std::printf("run seed %u: %d/%d at 10 dB SNR pink noise, %d/%d clean; false matches %d/%d\n",
                seed, noisy, kPerRun, clean, kPerRun, false_matches, kOutside);
    std::fflush(stdout);
    clean_total += clean;
    noisy_total += noisy;
    false_total += false_matches;
  }
  const int excerpts = runs * kPerRun;
  // Wilson score interval at 95 %.
  const double z = 1.96, p = static_cast<double>(noisy_total) / excerpts;
  const double centre = (p + z * z / (2.0 * excerpts)) / (1 + z * z / excerpts);
  const double half = z * std::sqrt(p * (1 - p) / excerpts + z * z / (4.0 * excerpts * excerpts)) /
                      (1 + z * z / excerpts);
  std::printf(
      "identification of %d s excerpts of a catalogue of %d songs, %d run%s: %d/%d at 10 dB SNR "
      "pink "
      "noise (%.2f %%, 95 %% interval %.1f to %.1f %%; goal >= 95 %%), %d/%d clean (baseline); "
      "false matches on %d songs outside the catalogue: %d (goal 0); seeds %u to %u; %.0f s in "
      "all\n",
      kExcerptSeconds, songs, runs, runs == 1 ? "" : "s", noisy_total, excerpts, 100.0 * p,
      100.0 * (centre - half), 100.0 * (centre + half), clean_total, excerpts, runs * kOutside,
      false_total, first_seed, first_seed + static_cast<unsigned>(runs) - 1,
      std::chrono::duration<double>(clock_type::now() - catalogue_began).count());

  std::sort(every_latency.begin(), every_latency.end());
  std::printf(
      "identify latency over all %zu identifications at %d songs: p50 %.1f ms, p95 %.1f ms, "
      "worst %.1f ms (goal: p95 < %d ms)\n",
      every_latency.size(), songs, percentile(every_latency, 50), percentile(every_latency, 95),
      every_latency.back(), songs <= 2000 ? 300 : 500);
  std::printf(
      "memory: resident %.0f MB once the songs and excerpts were made; the service's catalogue "
      "and identifications raised the peak by %.0f MB%s (peak of the process %.0f MB)\n",
      made_kb / 1024.0, service_memory.rise_mb(),
      service_memory.reset() ? "" : " (the peak could not be restarted)",
      bench::peak_kb() / 1024.0);

  communication_manager::instance().stop();
  identify.stop();
  async_queue::instance().stop();
  return 0;
}
