// core2::music_source: the regular music source, which walks the song
// collection the user played from, either in list order or in a random
// permutation that begins with the row the user chose.
//
// position(): in list order the 1-based row of the current song (which is
// also the 0-based row the next step plays); in random order the current
// song's row + 1, or the permutation's length once it is used up.
//
// Threads: the player command thread steps the source; the collections
// refresh thread may rebuild the permutation when the collection grows or
// shrinks (on_collection_updated); the GUI thread reads count() and
// position(). The permutation, its cursor and the order are guarded by
// the source's lock; the position is atomic.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "music_library/cached_collection.h"
#include "music_player/music_source_interface.h"

namespace core2 {

class music_source : public music_source_interface {
 public:
  // Plays `collection` from `start_row`. `seed` starts the random order's
  // generator.
  music_source(int kind, int order, std::shared_ptr<song_collection> collection, int start_row,
               std::uint32_t seed);
  ~music_source() override;

  bool next(const std::string& reason) override;
  bool previous(const std::string& reason) override;
  // In random order, once the permutation is used up, the next step starts
  // a new one from `position` (repeat all plays on).
  void set_position(int position) override;
  bool find_song(int row, song_metadata& out) override;
  int count() override;
  int position() override;
  // Takes the source's lock. A first row beyond the collection is taken
  // as its last row.
  void reshuffle(int first_row) override;

  // Switches between list order (msoOrdered) and random order (msoRandom).
  void set_order(int order);
  int current_order();

  // The collection refresh's announcement: in random order a collection
  // whose size no longer matches the permutation gets a new one, from the
  // stored position.
  void on_collection_updated(cached_collection_base* collection, bool recentered);

  const std::shared_ptr<song_collection>& collection() const { return _collection; }

 private:
  struct slot_guard;

  void reshuffle_locked(int first_row);
  bool load_row(int row, bool request);

  std::shared_ptr<song_collection> _collection;
  std::shared_ptr<slot_guard> _guard;
  boost::signals2::connection _updated;
  std::atomic<int> _position;
  std::mutex _lock;
  std::vector<std::uint32_t> _permutation;
  std::size_t _cursor = 0;
  std::mt19937 _rng;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_H_
