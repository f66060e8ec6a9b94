/*
 * Plays the songs of one mood in random order and chooses the mood that follows. _selection holds
 * the current mood with its songs, and _remaining counts those not yet played; they are taken from
 * the back of the list. The constructor fills and shuffles the selection but loads nothing, so the
 * first next() loads the first song. Later calls to next() either take one more song from the list
 * or replace the whole selection through pick_mood() or a random mood.
 */
#include "music_player/smart_shuffle_music_source.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include <boost/random/uniform_int_distribution.hpp>

#include "moods/mood_manager.h"
#include "music_player/music_history.h"
#include "utils/log.h"

namespace core2 {

void smart_shuffle_music_source::install() {
  music_history::set_smart_source_factory([](std::int64_t seed, bool start) {
    return std::unique_ptr<music_source_interface>(new smart_shuffle_music_source(
        seed, start, mood_manager::instance(), static_cast<std::uint32_t>(std::time(nullptr))));
  });
}

smart_shuffle_music_source::smart_shuffle_music_source(std::int64_t seed, bool start,
                                                       mood_manager& moods,
                                                       std::uint32_t engine_seed)
    : music_source_interface(mskSmartShuffle, msoRandom), _moods(moods), _random(engine_seed) {
  std::vector<std::int64_t>& songs = _selection.songs;
  // Without moods the list is the seed alone, or empty for seed 0, so next() has at most one song
  // to give.
  if (_moods.has_no_moods()) {
    if (seed != 0) songs.push_back(seed);
    _remaining = static_cast<int>(songs.size());
    return;
  }
  bool seeded = false;
  if (seed != 0) {
    std::vector<mood_selection> candidates;
    _moods.moods_of_song(seed, candidates);
    if (pick_mood(candidates)) {
      seeded = true;
      if (start) {
        auto it = std::find(songs.begin(), songs.end(), seed);
        if (it != songs.end()) songs.erase(it);
        // If the seed was the mood's only song, removing it leaves nothing to play, and the random
        // mood below is taken instead.
        seeded = !songs.empty();
      }
    }
    if (seeded) {
      write_log(
          "smart_shuffle_source: initialzed with a seed %lld, selected mood %ld with %ld songs",
          static_cast<long long>(seed), static_cast<long>(_selection.mood),
          static_cast<long>(songs.size()));
    } else {
      _moods.random_mood(_selection);
      write_log(
          "smart_shuffle_source: requested seed %lld, but initialized with random mood %ld with "
          "%ld "
          "songs",
          static_cast<long long>(seed), static_cast<long>(_selection.mood),
          static_cast<long>(songs.size()));
    }
  } else {
    _moods.random_mood(_selection);
    write_log("smart_shuffle_source: initialzed with a random mood %ld with %ld songs",
              static_cast<long>(_selection.mood), static_cast<long>(songs.size()));
  }
  std::size_t range = songs.size();
  if (seed != 0 && !start) {
    // The seed comes first: it is the last song, outside the shuffled range.
    auto it = std::find(songs.begin(), songs.end(), seed);
    if (it != songs.end())
      std::iter_swap(it, songs.end() - 1);
    else
      songs.push_back(seed);
    // With songs 5, 8, 9 and seed 5 the swap gives 9, 8, 5 and a range of 2: only 9 and 8 are
    // shuffled, and next() starts with 5. The list holds at least the seed here, so the
    // subtraction cannot wrap.
    range = songs.size() - 1;
  }
  shuffle(range);
  _remaining = static_cast<int>(songs.size());
}

// A Fisher-Yates shuffle of the first count songs: each song k changes places with one from 0 to
// k, itself included, which makes every order equally likely. Songs from count on stay in place,
// and a count of 0 or 1 changes nothing.
void smart_shuffle_music_source::shuffle(std::size_t count) {
  std::vector<std::int64_t>& songs = _selection.songs;
  for (std::size_t k = 1; k < count; ++k) {
    boost::random::uniform_int_distribution<std::size_t> pick(0, k);
    std::swap(songs[k], songs[pick(_random)]);
  }
}

bool smart_shuffle_music_source::pick_mood(std::vector<mood_selection>& candidates) {
  // Each pass either returns or removes one candidate, so the loop ends; _selection is changed
  // only on success.
  while (!candidates.empty()) {
    std::size_t index = 0;
    if (candidates.size() > 1) {
      boost::random::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
      index = pick(_random);
    }
    if (!candidates[index].songs.empty()) {
      _selection = candidates[index];
      return true;
    }
    // A mood none of whose songs is in this library.
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
  }
  return false;
}

bool smart_shuffle_music_source::next(const std::string& reason) {
  // Skips in a row add up and any other reason resets the count: skip, skip, complete gives 1, 2,
  // 0.
  _skip_heat = reason == "skip" ? _skip_heat + 1 : 0;
  const bool no_moods = _moods.has_no_moods();
  std::vector<mood_selection> candidates;
  bool found = false;
  if (_skip_heat <= 1) {
    write_log("smart_shuffle_source: next: skip heat is %d, staying within same mood(s)",
              _skip_heat);
    if (_remaining > 0) {
      --_remaining;
      // With 3 songs remaining, index 2 is played and 2 remain. If the song does not load, the
      // candidates are still empty, so the code below ends for "similar" and otherwise takes a
      // random mood.
      found = load_song(_selection.songs[static_cast<std::size_t>(_remaining)]);
    } else {
      if (no_moods) return false;
      _moods.related_moods(_selection, mood_group_same, candidates);
      write_log(
          "smart_shuffle_source: next: all songs from current mood are played, switching to other "
          "(same) mood(s)");
    }
  } else if (_skip_heat == 2) {
    if (no_moods) return false;
    // The lookup starts from the mood being left, whose unplayed songs are given up once a new
    // selection replaces it.
    _moods.related_moods(_selection, mood_group_similar, candidates);
    write_log("smart_shuffle_source: next: skip heat is %d, switching to similar moods",
              _skip_heat);
  } else {
    if (no_moods) return false;
    _moods.related_moods(_selection, mood_group_different, candidates);
    write_log("smart_shuffle_source: next: skip heat is %d, switching to different moods",
              _skip_heat);
  }
  if (found) return true;

  if (!pick_mood(candidates)) {
    if (reason == "similar") return false;
    _moods.random_mood(_selection);
    write_log("smart_shuffle_source: next: no moods - selected random mood %ld with %ld songs",
              static_cast<long>(_selection.mood), static_cast<long>(_selection.songs.size()));
  } else {
    write_log("smart_shuffle_source: next: selected mood %ld with %ld songs",
              static_cast<long>(_selection.mood), static_cast<long>(_selection.songs.size()));
  }
  // A mood without local songs (or none at all) has nothing to play.
  if (_selection.songs.empty()) {
    _remaining = 0;
    return false;
  }
  shuffle(_selection.songs.size());
  // One song is used at once: of 5 songs index 4 is loaded, 4 remain and position() is 1.
  _remaining = static_cast<int>(_selection.songs.size()) - 1;
  return load_song(_selection.songs[static_cast<std::size_t>(_remaining)]);
}

bool smart_shuffle_music_source::previous(const std::string&) { return false; }

void smart_shuffle_music_source::set_position(int) {
  // The argument is ignored and the list is not shuffled again, so the songs come in the same
  // order as before.
  _remaining = static_cast<int>(_selection.songs.size());
}

bool smart_shuffle_music_source::find_song(int, song_metadata&) { return false; }

int smart_shuffle_music_source::count() { return static_cast<int>(_selection.songs.size()); }

// Counts the songs already taken: 10 songs with 7 remaining give 3, and 0 before the first next().
int smart_shuffle_music_source::position() { return count() - _remaining; }

}  // namespace core2
