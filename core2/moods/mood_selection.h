// core2::mood_selection: the mood a smart shuffle source walks, as the mood
// manager handed it out: the mood's index, the mood map generation it was
// taken from, and a copy of the mood's local song ids. The generation lets
// the manager notice a selection taken from a map it has since replaced.
//
// Threads: a plain value.
#ifndef HARMOVANTA_CORE2_MOODS_MOOD_SELECTION_H_
#define HARMOVANTA_CORE2_MOODS_MOOD_SELECTION_H_

#include <cstdint>
#include <vector>

namespace core2 {

struct mood_selection {
  std::int32_t mood = -1;
  std::int32_t generation = 0;
  std::vector<std::int64_t> songs;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MOODS_MOOD_SELECTION_H_
