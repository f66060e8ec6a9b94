// Identification of recordings a user makes of produced songs: songs built
// in sections (intro, verse, chorus, verse, chorus, bridge, chorus; 3 to 4
// minutes; half of them with the chorus pasted sample for sample, half
// with it played again: fingerprinter/testing/generated_songs.h,
// make_produced_song), in a catalogue beside songs of their own of 60 s,
// put to the stand-in's matcher as 8 s recordings taken the recorder's way
// (a random sample offset, mono at 11,025 Hz through the product's
// resampler, the fingerprint renderer):
//
//   chorus, 20 dB / 10 dB   inside one of the song's choruses, pink noise
//   verse, 20 dB / 10 dB    inside one of its verses
//   anywhere, clean / 20 dB / 10 dB
//   tempo +-0.5, 1, 2 %     faster or slower with the pitch kept (ffmpeg's
//                           atempo), clean
//   speed +-0.5, 1, 2 %     faster or slower with the pitch (the product's
//                           resampler at another input rate), clean
//   MP3 64 kbit/s           encoded and decoded (ffmpeg, LAME), clean
//   tempo, speed +-1 % in noise  off speed in a room at 20 or 10 dB
//   unrelated ...           produced songs outside the catalogue, under the
//                           same conditions: none may be named
//
// Goals: the right song for at least 90 % of chorus clips and of clips
// anywhere at 20 dB, 55 % at 10 dB; 95 % of clean clips at tempo +-0.5,
// 1 and 2 % and at speed +-0.5 and 1 %; 98 % after MP3 at 64 kbit/s; no
// song named for an unrelated one, and none named wrongly.
//
//   produced_songs_bench [first seed [songs [unrelated songs [songs of
//                        their own [threads [folder [--evidence]]]]]]]
//
// defaults: 0 60 40 40 3. With a folder, the catalogue's words and the
// queries are kept there (produced-songs-<seed>-<songs>-<unrelated>-<own>.clips;
// making them takes about 1,000 CPU-seconds) and read by the next run of
// the same sizes, so that two trees' matchers answer the same queries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "clip_set.h"
#include "fingerprinter/testing/ffmpeg_program.h"
#include "fingerprinter/testing/generated_songs.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using namespace core2::testing::generated;

constexpr double kClipSeconds = 8;
constexpr int kUnrelatedClips = 50;

struct clip_maker {
  const pcm_t& song;
  const std::string& prefix;  // for ffmpeg's files
  std::mt19937& random;

  // Stereo samples of `seconds` from a random start within [from, to)
  // seconds of the song's samples (the start as late as fits).
  pcm_t cut(double seconds, std::size_t from, std::size_t to) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    to = std::min(to, song.size() / 2);
    const std::size_t last = to > from + frames ? to - frames : from;
    const std::size_t start = std::uniform_int_distribution<std::size_t>(from, last)(random);
    const std::size_t end = std::min(song.size() / 2, start + frames);
    return pcm_t(song.begin() + 2 * start, song.begin() + 2 * end);
  }

  // The recording's words, the first kClipSeconds of `recording` from
  // `skip` seconds on.
  static words_t words_of(const pcm_t& recording, double skip = 0) {
    const auto first = std::min(recording.size(), static_cast<std::size_t>(skip * kRecordingRate));
    const auto last =
        std::min(recording.size(), first + static_cast<std::size_t>(kClipSeconds * kRecordingRate));
    return fingerprint(kRecordingRate, 1,
                       pcm_t(recording.begin() + first, recording.begin() + last));
  }

  words_t noisy(std::size_t from, std::size_t to, int snr) {
    pcm_t stereo = cut(kClipSeconds, from, to);
    if (snr > 0) stereo = pink_noise(stereo, snr, static_cast<unsigned>(random()));
    return words_of(to_recording(stereo));
  }
  words_t tempo(double factor, int snr = 0) {
    pcm_t stereo = cut(kClipSeconds * factor + 1, 0, song.size() / 2);
    if (snr > 0) stereo = pink_noise(stereo, snr, static_cast<unsigned>(random()));
    return words_of(to_recording(filtered(prefix, stereo, "atempo=" + std::to_string(factor))),
                    0.5);
  }
  words_t speed(double factor, int snr = 0) {
    pcm_t stereo = cut(kClipSeconds * factor + 0.1, 0, song.size() / 2);
    if (snr > 0) stereo = pink_noise(stereo, snr, static_cast<unsigned>(random()));
    return words_of(to_recording(stereo, factor));
  }
  words_t mp3_64() {
    return words_of(to_recording(mp3(prefix, cut(kClipSeconds + 1, 0, song.size() / 2), 64)), 0.5);
  }
};

struct condition_of_clip {
  const char* name;
  words_t (*make)(clip_maker&, const produced_song&);
};

// A random section of `kind`.
const section& some(const produced_song& s, section_kind kind, std::mt19937& random) {
  std::vector<const section*> of_kind;
  for (const section& x : s.sections)
    if (x.kind == kind) of_kind.push_back(&x);
  return *of_kind[std::uniform_int_distribution<std::size_t>(0, of_kind.size() - 1)(random)];
}

words_t in_section(clip_maker& m, const produced_song& s, section_kind kind, int snr) {
  const section& x = some(s, kind, m.random);
  return m.noisy(x.first, x.first + x.frames, snr);
}

// The conditions of a catalogue song's clips, each as many times as listed.
const condition_of_clip kConditions[] = {
    {"chorus, 20 dB",
     [](clip_maker& m, const produced_song& s) {
       return in_section(m, s, section_kind::chorus, 20);
     }},
    {"chorus, 10 dB",
     [](clip_maker& m, const produced_song& s) {
       return in_section(m, s, section_kind::chorus, 10);
     }},
    {"verse, 20 dB",
     [](clip_maker& m, const produced_song& s) {
       return in_section(m, s, section_kind::verse, 20);
     }},
    {"verse, 10 dB",
     [](clip_maker& m, const produced_song& s) {
       return in_section(m, s, section_kind::verse, 10);
     }},
    {"anywhere, clean",
     [](clip_maker& m, const produced_song&) { return m.noisy(0, SIZE_MAX, 0); }},
    {"anywhere, 20 dB",
     [](clip_maker& m, const produced_song&) { return m.noisy(0, SIZE_MAX, 20); }},
    {"anywhere, 10 dB",
     [](clip_maker& m, const produced_song&) { return m.noisy(0, SIZE_MAX, 10); }},
    {"tempo +0.5 %", [](clip_maker& m, const produced_song&) { return m.tempo(1.005); }},
    {"tempo -0.5 %", [](clip_maker& m, const produced_song&) { return m.tempo(0.995); }},
    {"tempo +1 %", [](clip_maker& m, const produced_song&) { return m.tempo(1.01); }},
    {"tempo -1 %", [](clip_maker& m, const produced_song&) { return m.tempo(0.99); }},
    {"tempo +2 %", [](clip_maker& m, const produced_song&) { return m.tempo(1.02); }},
    {"tempo -2 %", [](clip_maker& m, const produced_song&) { return m.tempo(0.98); }},
    {"speed +0.5 %", [](clip_maker& m, const produced_song&) { return m.speed(1.005); }},
    {"speed -0.5 %", [](clip_maker& m, const produced_song&) { return m.speed(0.995); }},
    {"speed +1 %", [](clip_maker& m, const produced_song&) { return m.speed(1.01); }},
    {"speed -1 %", [](clip_maker& m, const produced_song&) { return m.speed(0.99); }},
    {"speed +2 %", [](clip_maker& m, const produced_song&) { return m.speed(1.02); }},
    {"speed -2 %", [](clip_maker& m, const produced_song&) { return m.speed(0.98); }},
    {"MP3 64 kbit/s", [](clip_maker& m, const produced_song&) { return m.mp3_64(); }},
    {"tempo +1 %, 20 dB", [](clip_maker& m, const produced_song&) { return m.tempo(1.01, 20); }},
    {"speed -1 %, 20 dB", [](clip_maker& m, const produced_song&) { return m.speed(0.99, 20); }},
    {"tempo -1 %, 10 dB", [](clip_maker& m, const produced_song&) { return m.tempo(0.99, 10); }},
    {"speed +1 %, 10 dB", [](clip_maker& m, const produced_song&) { return m.speed(1.01, 10); }},
};
// How many clips of each condition a catalogue song gives.
const int kTimes[] = {3, 3, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1};
static_assert(sizeof kTimes / sizeof kTimes[0] == sizeof kConditions / sizeof kConditions[0],
              "a count for every condition");

// Conditions of the unrelated songs' clips, in turn.
const int kUnrelatedConditions[] = {4, 5, 6, 0, 1, 9, 10, 15, 16, 19};

}  // namespace

int main(int argc, char** argv) {
  const unsigned first_seed = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
  const int songs = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 2000) : 60;
  const int unrelated = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 2000) : 40;
  const int own = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 10000) : 40;
  const int threads = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, 64) : 3;
  const std::string folder = argc > 6 ? argv[6] : "";
  const bool evidence = argc > 7 && std::strcmp(argv[7], "--evidence") == 0;
  if (!have_ffmpeg()) {
    std::printf("produced songs: skipped, the ffmpeg program is missing\n");
    return 0;
  }
  const std::string kept = folder.empty()
                               ? ""
                               : folder + "/produced-songs-" + std::to_string(first_seed) + "-" +
                                     std::to_string(songs) + "-" + std::to_string(unrelated) + "-" +
                                     std::to_string(own) + ".clips";
  clip_bench::clip_set set;
  const auto began = std::chrono::steady_clock::now();
  if (kept.empty() || !clip_bench::load(kept, &set)) {
    set = clip_bench::clip_set();
    const core2::testing::temp_dir files;
    const wavetable w;
    const int made = songs + unrelated + own;
    std::vector<clip_bench::catalogue_entry> entries(made);
    std::vector<std::vector<clip_bench::query>> queries(made);
    core2::bench::parallel_for(made, threads, [&](int i) {
      const std::string prefix = files.file("song" + std::to_string(i) + "-");
      const bool in_catalogue = i < songs || i >= songs + unrelated;
      const unsigned seed = first_seed * 10000 + 3000 + static_cast<unsigned>(i);
      entries[i].id = (i < songs               ? "produced "
                       : i < songs + unrelated ? "unrelated "
                                               : "own ") +
                      std::to_string(seed);
      std::mt19937 random(seed * 7 + 1);
      if (i >= songs + unrelated) {
        entries[i].words = fingerprint(kRate, 2, make_song(seed, w, 60));
        return;
      }
      const produced_song song = make_produced_song(seed, w, i % 2 == 0);
      if (in_catalogue) entries[i].words = fingerprint(kRate, 2, song.pcm);
      clip_maker maker{song.pcm, prefix, random};
      const std::string chorus_kind = i % 2 == 0 ? "pasted " : "replayed ";
      auto add = [&](int c, const std::string& prefix_name) {
        clip_bench::query q;
        q.truth = in_catalogue ? entries[i].id : "";
        q.condition = prefix_name + (c <= 1 ? chorus_kind : "") + kConditions[c].name;
        q.words = kConditions[c].make(maker, song);
        queries[i].push_back(std::move(q));
      };
      if (in_catalogue) {
        for (std::size_t c = 0; c < sizeof kTimes / sizeof kTimes[0]; ++c)
          for (int k = 0; k < kTimes[c]; ++k) add(static_cast<int>(c), "");
      } else {
        const int n = sizeof kUnrelatedConditions / sizeof kUnrelatedConditions[0];
        for (int k = 0; k < kUnrelatedClips; ++k) add(kUnrelatedConditions[k % n], "unrelated, ");
      }
    });
    for (int i = 0; i < made; ++i) {
      if (!entries[i].words.empty()) set.songs.push_back(std::move(entries[i]));
      for (auto& q : queries[i]) set.queries.push_back(std::move(q));
    }
    if (!kept.empty()) clip_bench::save(kept, set);
  }
  std::printf(
      "produced songs: %d in the catalogue (half with pasted choruses) beside %d songs of "
      "their own of 60 s, %d unrelated; %zu clips of %.0f s (made or read in %.0f s, %d "
      "threads)\n",
      songs, own, unrelated, set.queries.size(), kClipSeconds,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), threads);
  clip_bench::run(set, "the matcher", evidence);
  return 0;
}
