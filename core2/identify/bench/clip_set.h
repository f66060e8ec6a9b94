// clip_set: a catalogue of songs' fingerprint words and the queries of an
// identification bench (each with the song it should be named as, "" for
// a song outside the catalogue, and the name of its condition), kept in a
// file between runs so that the same queries can be put to the stand-in's
// matcher of two trees in turn; and the tally of what the matcher answered,
// by condition. Depends on the matcher alone. For benchmarks only.
#ifndef HARMOVANTA_CORE2_IDENTIFY_BENCH_CLIP_SET_H_
#define HARMOVANTA_CORE2_IDENTIFY_BENCH_CLIP_SET_H_

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fingerprint_matcher.h"

namespace clip_bench {

typedef std::vector<std::uint32_t> words_t;

struct catalogue_entry {
  std::string id;
  words_t words;
};

struct query {
  std::string truth;      // the song it should be named as; "": none
  std::string condition;  // what was done to it ("chorus, 20 dB", ...)
  words_t words;
};

struct clip_set {
  std::vector<catalogue_entry> songs;
  std::vector<query> queries;
};

namespace detail {
inline void put_u32(std::ofstream& out, std::uint32_t v) {
  out.write(reinterpret_cast<const char*>(&v), 4);
}
inline bool get_u32(std::ifstream& in, std::uint32_t* v) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(v), 4));
}
inline void put_text(std::ofstream& out, const std::string& s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}
inline bool get_text(std::ifstream& in, std::string* s) {
  std::uint32_t n = 0;
  if (!get_u32(in, &n) || n > (1u << 16)) return false;
  s->resize(n);
  return static_cast<bool>(in.read(&(*s)[0], n));
}
inline void put_words(std::ofstream& out, const words_t& w) {
  put_u32(out, static_cast<std::uint32_t>(w.size()));
  out.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
}
inline bool get_words(std::ifstream& in, words_t* w) {
  std::uint32_t n = 0;
  if (!get_u32(in, &n) || n > (1u << 24)) return false;
  w->resize(n);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(w->data()), std::streamsize{4} * n));
}
constexpr std::uint32_t kMagic = 0x636c6970;  // "clip"
}  // namespace detail

inline bool save(const std::string& path, const clip_set& set) {
  std::ofstream out(path + ".part", std::ios::binary);
  detail::put_u32(out, detail::kMagic);
  detail::put_u32(out, static_cast<std::uint32_t>(set.songs.size()));
  for (const catalogue_entry& s : set.songs) {
    detail::put_text(out, s.id);
    detail::put_words(out, s.words);
  }
  detail::put_u32(out, static_cast<std::uint32_t>(set.queries.size()));
  for (const query& q : set.queries) {
    detail::put_text(out, q.truth);
    detail::put_text(out, q.condition);
    detail::put_words(out, q.words);
  }
  out.close();
  return out && std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

inline bool load(const std::string& path, clip_set* set) {
  std::ifstream in(path, std::ios::binary);
  std::uint32_t magic = 0, n = 0;
  if (!detail::get_u32(in, &magic) || magic != detail::kMagic || !detail::get_u32(in, &n))
    return false;
  set->songs.resize(n);
  for (catalogue_entry& s : set->songs)
    if (!detail::get_text(in, &s.id) || !detail::get_words(in, &s.words)) return false;
  if (!detail::get_u32(in, &n)) return false;
  set->queries.resize(n);
  for (query& q : set->queries)
    if (!detail::get_text(in, &q.truth) || !detail::get_text(in, &q.condition) ||
        !detail::get_words(in, &q.words))
      return false;
  return true;
}

// What the matcher answered to each condition's queries.
struct tally {
  int right = 0, wrong = 0, refused = 0;
  int total() const { return right + wrong + refused; }
};

// 95 % Wilson score interval of k of n, in percent.
inline void wilson(int k, int n, double* low, double* high) {
  const double z = 1.96, p = n > 0 ? static_cast<double>(k) / n : 0;
  const double d = 1 + z * z / n, centre = p + z * z / (2.0 * n);
  const double spread = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n));
  *low = n > 0 ? 100 * (centre - spread) / d : 0;
  *high = n > 0 ? 100 * (centre + spread) / d : 0;
}

// Puts every query to a catalogue of the set's songs and prints, for each
// condition in the order first met, the queries named rightly, wrongly
// (another song, or any song for one outside the catalogue) and refused,
// and the match's median and worst time. With `evidence`, one line a query
// of what the matcher weighed, tab-separated.
inline void run(const clip_set& set, const char* label, bool evidence) {
  stand_in::fingerprint_catalogue catalogue;
  for (const catalogue_entry& s : set.songs) catalogue.set(s.id, s.words);
  std::vector<std::string> order;
  std::map<std::string, tally> by_condition;
  std::vector<double> ms;
  int wrong = 0, outside = 0, outside_named = 0;
  for (const query& q : set.queries) {
    const auto t0 = std::chrono::steady_clock::now();
    const stand_in::fingerprint_match m = catalogue.match(q.words);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (by_condition.find(q.condition) == by_condition.end()) order.push_back(q.condition);
    tally& t = by_condition[q.condition];
    if (!m.found)
      ++t.refused;
    else if (m.song_id == q.truth)
      ++t.right;
    else
      ++t.wrong;
    if (m.found && m.song_id != q.truth) ++wrong;
    if (q.truth.empty()) ++outside;
    if (m.found && q.truth.empty()) ++outside_named;
    if (evidence) {
      std::printf("E\t%s\t%s\t%s\t%d\t%d\t%.3f\t%zu\t%.3f\t%.3f\t%zu\t%ld\t%ld\t",
                  q.condition.c_str(), q.truth.c_str(), m.song_id.c_str(), m.found ? 1 : 0,
                  m.song_id == q.truth ? 1 : 0, m.significance, m.overlap, m.runner_up_significance,
                  m.sides_with_match, m.differing_bits, m.drift, m.stretch);
      for (const auto& place : m.places)
        std::printf("%.3f:%.3f:%zu:%ld;", place.significance, place.sides, place.differing_bits,
                    place.offset);
      std::printf("\n");
    }
  }
  std::printf("%s: %zu queries against %zu songs\n", label, set.queries.size(), set.songs.size());
  for (const std::string& c : order) {
    const tally& t = by_condition[c];
    double low = 0, high = 0;
    wilson(t.right, t.total(), &low, &high);
    std::printf("  %-34s right %4d of %4d (%5.1f %%, %5.1f to %5.1f)  wrong %3d  refused %4d\n",
                c.c_str(), t.right, t.total(), 100.0 * t.right / std::max(1, t.total()), low, high,
                t.wrong, t.refused);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf(
        "  named wrongly: %d of %zu queries (songs outside the catalogue named: %d of "
        "%d); match median %.1f ms, 95th percentile %.1f ms, worst %.1f ms\n",
        wrong, set.queries.size(), outside_named, outside, ms[ms.size() / 2],
        ms[ms.size() * 95 / 100], ms.back());
  std::fflush(stdout);
}

}  // namespace clip_bench

#endif  // HARMOVANTA_CORE2_IDENTIFY_BENCH_CLIP_SET_H_
