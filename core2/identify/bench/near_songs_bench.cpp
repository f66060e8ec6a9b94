// Identification among near songs: the stand-in's matcher over a catalogue
// of families of songs that share key, progression, sounds and tempo
// (fingerprinter/testing/generated_songs.h, make_near_song), each member
// with a melody, bass line and drum pattern of its own, beside songs of
// their own; queried with 8 s excerpts of the catalogue's members and
// songs of their own, clean and with pink noise at 10 dB SNR, and of
// strangers: members of the same families that the catalogue does not
// hold. The excerpts take the
// recorder's path (random sample offsets, mono at 11,025 Hz through the
// product's resampler, then the fingerprint renderer).
//
//   near_songs_bench [first family seed [families [members [strangers
//                    [other songs [seconds [threads [--detail | --tsv |
//                    --save <file>]]]]]]]]
//
// defaults: 0 12 3 2 24 60 4. Goals: no stranger named, clean or noisy;
// as many members named at 10 dB as can be (refusing is better than a
// wrong name). With --detail every query's best alignment, drift,
// runner-up and background in time are printed; with --tsv the same and
// each place compared, one query a line, tab-separated (for tuning: tune
// on one range of family seeds and measure on another). With --save the
// catalogue and the excerpts are also written to the file (clip_set.h), so
// that another tree's matcher can answer the same excerpts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clip_set.h"
#include "fingerprint_matcher.h"
#include "fingerprinter/testing/generated_songs.h"
#include "utils/bench/bench_support.h"

namespace {

using namespace core2::testing::generated;

constexpr int kExcerptSeconds = 8;
constexpr int kExcerptsPerSong = 4;

struct song_plan {
  std::string id;
  unsigned family = 0, member = 0;  // family 0 with member 0: a song of its own
  unsigned seed = 0;                // of a song of its own
  bool in_catalogue = true;
  words_t words;
  // Excerpts: clean, then at 10 dB, kExcerptsPerSong each.
  std::vector<words_t> queries;
};

struct tally {
  int right = 0, wrong = 0, refused = 0;
  void count(bool found, bool right_song) {
    if (!found)
      ++refused;
    else if (right_song)
      ++right;
    else
      ++wrong;
  }
};

// The rule before the background in time, the baseline: a match from 7
// whatever else resembled the query, or from 2.5 at 2.5 times the
// runner-up's (the alignments themselves are found as before).
bool accepted_before(const stand_in::fingerprint_match& m) {
  return m.significance >= 7 ||
         (m.significance >= 2.5 && m.significance >= 2.5 * m.runner_up_significance);
}

// The rule of a margin in time, the second baseline: the runner-up as now,
// and the match 2.5 above the same song's best alignment elsewhere in time
// (or 2.5 times it), whatever the song's words there.
bool accepted_by_margin(const stand_in::fingerprint_match& m) {
  const double best = m.significance, runner_up = m.runner_up_significance,
               in_time = m.own_background_significance;
  return best >= 2.5 && (best >= 2.5 * runner_up || (best >= 7 && best >= 1.6 * runner_up)) &&
         best >= std::min(2.5 * in_time, in_time + 2.5);
}

// The rule of the last round, the third baseline: siding with the match
// by 8 against the song elsewhere in time, whether or not the query keeps
// the song's time.
bool accepted_without_time_kept(const stand_in::fingerprint_match& m) {
  const double best = m.significance, runner_up = m.runner_up_significance;
  return best >= 2.5 && (best >= 2.5 * runner_up || (best >= 7 && best >= 1.6 * runner_up)) &&
         m.sides_with_match >= 8;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned first_family = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
  const int families = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 1000) : 12;
  const int members = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 20) : 3;
  const int strangers = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 20) : 2;
  const int others = argc > 5 ? std::clamp(std::atoi(argv[5]), 0, 100000) : 24;
  const int seconds = argc > 6 ? std::clamp(std::atoi(argv[6]), kExcerptSeconds + 2, 600) : 60;
  const int threads = argc > 7 ? std::clamp(std::atoi(argv[7]), 1, 64) : 4;
  const bool detail = argc > 8 && std::strcmp(argv[8], "--detail") == 0;
  const bool tsv = argc > 8 && std::strcmp(argv[8], "--tsv") == 0;
  const std::string save_to = argc > 9 && std::strcmp(argv[8], "--save") == 0 ? argv[9] : "";

  std::vector<song_plan> songs;
  for (int f = 0; f < families; ++f) {
    for (int m = 0; m < members + strangers; ++m) {
      song_plan p;
      p.family = 70000 + first_family + static_cast<unsigned>(f);
      p.member = static_cast<unsigned>(m);
      p.in_catalogue = m < members;
      p.id = "family " + std::to_string(p.family) + " member " + std::to_string(m);
      songs.push_back(p);
    }
  }
  for (int s = 0; s < others; ++s) {
    song_plan p;
    p.seed = 500000 + first_family * 1000 + static_cast<unsigned>(s);
    p.id = "song " + std::to_string(p.seed);
    songs.push_back(p);
  }
  const auto began = std::chrono::steady_clock::now();
  const wavetable w;
  core2::bench::parallel_for(static_cast<int>(songs.size()), threads, [&](int i) {
    song_plan& p = songs[i];
    const pcm_t song = p.family != 0 ? make_near_song(p.family, p.member, w, seconds)
                                     : make_song(p.seed, w, seconds);
    if (p.in_catalogue) p.words = fingerprint(kRate, 2, song);
    std::mt19937 random(p.family * 131 + p.member);
    const long frames = static_cast<long>(song.size() / 2);
    for (int snr : {0, 10}) {
      for (int e = 0; e < kExcerptsPerSong; ++e) {
        const long start = std::uniform_int_distribution<long>(
            0, frames - static_cast<long>(kRate) * kExcerptSeconds - 1)(random);
        const auto first = song.begin() + start * 2;
        pcm_t stereo(first, first + static_cast<long>(kRate) * kExcerptSeconds * 2);
        if (snr > 0) stereo = pink_noise(stereo, snr, static_cast<unsigned>(random()));
        p.queries.push_back(fingerprint(kRecordingRate, 1, to_recording(stereo)));
      }
    }
  });
  const double made_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  stand_in::fingerprint_catalogue catalogue;
  for (const song_plan& p : songs)
    if (p.in_catalogue) catalogue.set(p.id, p.words);
  if (!save_to.empty()) {
    clip_bench::clip_set set;
    for (const song_plan& p : songs)
      if (p.in_catalogue) set.songs.push_back({p.id, p.words});
    for (const song_plan& p : songs) {
      const char* const kind = p.family == 0    ? "song of its own"
                               : p.in_catalogue ? "member"
                                                : "stranger";
      for (std::size_t q = 0; q < p.queries.size(); ++q)
        set.queries.push_back({p.in_catalogue ? p.id : "",
                               std::string(kind) + (q < kExcerptsPerSong ? ", clean" : ", 10 dB"),
                               p.queries[q]});
    }
    if (!clip_bench::save(save_to, set)) std::fprintf(stderr, "cannot write %s\n", save_to.c_str());
  }

  // Members of families, strangers, songs of their own: now and before.
  tally now[3][2], by_margin[3][2], before[3][2], untimed[3][2];
  std::vector<double> latency;
  for (const song_plan& p : songs) {
    for (std::size_t q = 0; q < p.queries.size(); ++q) {
      const int noisy = q < kExcerptsPerSong ? 0 : 1;
      const auto t0 = std::chrono::steady_clock::now();
      const stand_in::fingerprint_match m = catalogue.match(p.queries[q]);
      latency.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      const bool right = m.found && m.song_id == p.id;
      const int kind = p.family == 0 ? 2 : p.in_catalogue ? 0 : 1;
      now[kind][noisy].count(m.found, right);
      before[kind][noisy].count(accepted_before(m), m.song_id == p.id);
      by_margin[kind][noisy].count(accepted_by_margin(m), m.song_id == p.id);
      untimed[kind][noisy].count(accepted_without_time_kept(m), m.song_id == p.id);
      const char* const kind_name = kind == 2 ? "own" : kind == 0 ? "member" : "stranger";
      if (tsv) {
        std::printf("Q\t%s\t%d\t%s\t%s\t%d\t%.3f\t%.4f\t%zu\t%.3f\t%.3f\t%zu\t", kind_name, noisy,
                    p.id.c_str(), m.song_id.c_str(), m.song_id == p.id ? 1 : 0, m.significance,
                    m.bit_error_rate, m.overlap, m.runner_up_significance, m.sides_with_match,
                    m.differing_bits);
        for (const auto& place : m.places)
          std::printf("%.3f:%.3f:%zu:%ld;", place.significance, place.sides, place.differing_bits,
                      place.offset);
        std::printf("\t%ld\n", m.drift);
      }
      if (detail)
        std::printf(
            "%s %s %s: best %.2f (%s) drift %ld, runner-up %.2f, in time %.2f sides "
            "%.2f over %zu bits -> %s\n",
            kind_name, noisy ? "10dB" : "clean", p.id.c_str(), m.significance,
            m.song_id == p.id                                   ? "itself"
            : m.song_id.compare(0, 13, p.id.substr(0, 13)) == 0 ? "its family"
                                                                : "another song",
            m.drift, m.runner_up_significance, m.own_background_significance, m.sides_with_match,
            m.differing_bits,
            !m.found ? "refused"
            : right  ? "right"
                     : "WRONG");
    }
  }
  std::sort(latency.begin(), latency.end());
  std::printf(
      "near songs: %d families from seed %u, %d members each in a catalogue of %zu songs of %d s "
      "(%d of their own), %d strangers a family; %d excerpts of %d s a song and condition (made in "
      "%.0f s)\n",
      families, first_family, members, catalogue.size(), seconds, others, strangers,
      kExcerptsPerSong, kExcerptSeconds, made_s);
  const char* const rule_names[] = {"the rule before (baseline)", "the margin in time (baseline)",
                                    "siding in time, time not kept (baseline)", "the rule now"};
  const tally(*const rules[])[2] = {before, by_margin, untimed, now};
  for (int rule = 0; rule < 4; ++rule) {
    for (int noisy = 0; noisy < 2; ++noisy) {
      const tally& m = rules[rule][0][noisy];
      const tally& s = rules[rule][1][noisy];
      const tally& o = rules[rule][2][noisy];
      std::printf(
          "%s, %s: members right %d, wrong %d, refused %d of %d; strangers named %d of %d (goal "
          "0); songs of their own right %d, wrong %d, refused %d of %d\n",
          rule_names[rule], noisy ? "10 dB SNR pink noise" : "clean", m.right, m.wrong, m.refused,
          m.right + m.wrong + m.refused, s.wrong + s.right, s.wrong + s.right + s.refused, o.right,
          o.wrong, o.refused, o.right + o.wrong + o.refused);
    }
  }

  if (!latency.empty())
    std::printf("match alone: median %.1f ms, worst %.1f ms\n", latency[latency.size() / 2],
                latency.back());
  return 0;
}
