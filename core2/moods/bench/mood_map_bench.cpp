// Reading a mood map of 100,000 songs in 50 moods: the bounded archive
// against Boost's own binary archive on the same bytes (the baseline).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/vector.hpp>

#include "utils/bounded_iarchive.h"
#include "moods/mood.h"

namespace {

// The layout of the mood map file's record.
struct map_record {
  std::vector<core2::mood> moods;
  core2::song_moods_map map;
  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    // The order must match mood_manager::serialize, moods first and then the map, for the bytes to
    // have the file's layout.
    ar& moods;
    ar& map;
  }
};

const std::string& archive_bytes() {
  static const std::string bytes = [] {
    map_record record;
    record.moods.resize(50);
    // The group comes from r % 3, not from the weight, so this data does not follow
    // group_of_weight: weight 0.0 lands in group 0.
    for (std::uint32_t m = 0; m < 50; ++m)
      for (std::uint32_t r = 0; r < 10; ++r)
        record.moods[m].groups[r % 3].push_back({(m + r) % 50, r / 10.0});
    for (std::int64_t song = 1; song <= 100000; ++song) {
      // Song 1 gets moods 1 and 7. For multiples of 25 both indices are equal, so the song is
      // listed twice in that mood.
      const std::uint32_t a = song % 50, b = (song * 7) % 50;
      record.moods[a].songs.push_back(song);
      record.moods[b].songs.push_back(song);
      record.map[song] = {a, b};
    }
    std::ostringstream out(std::ios::binary);
    boost::archive::binary_oarchive archive(out, 0);
    archive << record;
    return out.str();
  }();
  return bytes;
}

void BM_LoadBoostArchive(benchmark::State& state) {
  for (auto _ : state) {
    // Each pass copies the whole string into a stream buffer; the bounded benchmark does the same,
    // so both carry that cost.
    std::istringstream in(archive_bytes(), std::ios::binary);
    boost::archive::binary_iarchive archive(in, 0);
    // A new record per pass makes each load start from empty containers; its destruction is timed
    // too.
    map_record record;
    archive >> record;
    benchmark::DoNotOptimize(record.map.size());
  }
}
BENCHMARK(BM_LoadBoostArchive)->Unit(benchmark::kMillisecond);

void BM_LoadBoundedArchive(benchmark::State& state) {
  for (auto _ : state) {
    std::stringbuf buffer(archive_bytes(), std::ios_base::in);
    core2::bounded_iarchive archive(buffer);
    map_record record;
    archive >> record;
    benchmark::DoNotOptimize(record.map.size());
  }
}
BENCHMARK(BM_LoadBoundedArchive)->Unit(benchmark::kMillisecond);

}  // namespace
