// core2::mood and core2::moods_relation: one mood of the mood map, with its
// relations to other moods sorted into three groups by weight, and the
// local song ids of its songs.
//
// A mood's identity is its index in the mood map's list of moods. The
// serialize functions give the mood map file's layout (every class at
// version 0): a relation is its mood index (uint32) and weight (double); a
// mood its three relation groups (an array of three vectors) and its song
// ids. The server song ids are kept only until they are translated and are
// not stored.
//
// Threads: plain values.
#ifndef HARMOVANTA_CORE2_MOODS_MOOD_H_
#define HARMOVANTA_CORE2_MOODS_MOOD_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/serialization/vector.hpp>

namespace core2 {

// The relation groups of a mood, by the relation's weight.
enum mood_group {
  mood_group_same = 0,       // weight >= 0.6
  mood_group_similar = 1,    // 0.3 < weight < 0.6
  mood_group_different = 2,  // weight <= 0.3
};
constexpr int mood_group_count = 3;

// The group of a relation of weight `weight`.
inline mood_group group_of_weight(double weight) {
  if (weight >= 0.6) return mood_group_same;
  if (weight <= 0.3) return mood_group_different;
  return mood_group_similar;
}

struct moods_relation {
  std::uint32_t mood = 0;  // index of the related mood
  double weight = 0.0;

  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    ar& mood;
    ar& weight;
  }
};

struct mood {
  std::vector<moods_relation> groups[mood_group_count];
  std::vector<std::int64_t> songs;        // local song ids
  std::vector<std::string> server_songs;  // as received; not stored

  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    ar& groups;
    ar& songs;
  }
};

// Local song id -> indices of the song's moods, in the order the moods were
// listed.
using song_moods_map = std::map<std::int64_t, std::vector<std::uint32_t>>;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MOODS_MOOD_H_
