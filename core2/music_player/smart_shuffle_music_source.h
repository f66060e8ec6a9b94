// core2::smart_shuffle_music_source: the music source of shuffle modes 2
// (seeded) and 3 (autopilot). It walks the songs of one mood of the mood
// map (moods/mood_manager.h) in random order and moves to another mood
// when the mood is used up or the user keeps skipping: one skip stays in
// the mood, two skips in a row move to a similar mood, three or more to a
// different one; a song that ends normally cools the skip heat again.
//
// When a mood runs out and has no "same" mood, seeded shuffle (reason
// "similar") stops, autopilot takes a random mood. A mood without local
// songs is passed over. Without a mood map a seeded source plays its seed
// and ends. It never steps back.
//
// Threads: used only on the player command thread; count() and position()
// are read under the history's lock. The mood manager's queries take its
// own lock.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_SMART_SHUFFLE_MUSIC_SOURCE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_SMART_SHUFFLE_MUSIC_SOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "moods/mood_selection.h"
#include "music_player/music_source_interface.h"

namespace core2 {

class mood_manager;

class smart_shuffle_music_source : public music_source_interface {
 public:
  // Makes the history build smart shuffle sources over
  // mood_manager::instance().
  static void install();

  // `seed` is a song id (0: none); with `start` the seed itself is not
  // played again. `engine_seed` starts the random engine (the program
  // passes the current time).
  smart_shuffle_music_source(std::int64_t seed, bool start, mood_manager& moods,
                             std::uint32_t engine_seed);

  bool next(const std::string& reason) override;
  bool previous(const std::string& reason) override;
  // Every song of the mood is unplayed again.
  void set_position(int position) override;
  bool find_song(int row, song_metadata& out) override;
  int count() override;
  int position() override;

  const mood_selection& selection() const { return _selection; }
  int skip_heat() const { return _skip_heat; }

 private:
  // Takes one of the candidates with songs into the selection (removing
  // those it passes over); false when none has songs.
  bool pick_mood(std::vector<mood_selection>& candidates);
  void shuffle(std::size_t count);

  mood_manager& _moods;
  mood_selection _selection;
  int _remaining = 0;
  int _skip_heat = 0;
  boost::random::mt19937 _random;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_SMART_SHUFFLE_MUSIC_SOURCE_H_
