// core2::unplayable_run: the songs the player could not open one after the
// other (deleted, damaged, not regular files), which the user is told about
// once, when the run ends: a song plays, the player pauses, or the user
// chose something else meanwhile.
//
// unplayable_run_tracker follows a run as its songs fail and says when the
// run should end early: when a song's folder is missing together with the
// folder above it (a renamed music folder, an unmounted drive), every other
// song kept there fails too, and trying them one by one only keeps the
// player busy. A missing album folder alone ends nothing: the songs after
// it may be elsewhere.
//
//   unplayable_run_tracker tracker;
//   if (tracker.add(song)) ...  // give up: tracker.run().missing_folder
//
// Threads: a tracker belongs to one thread (the player command thread).
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_UNPLAYABLE_RUN_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_UNPLAYABLE_RUN_H_

#include <string>

#include "music_library/metadata.h"

namespace core2 {

struct unplayable_run {
  // Songs that could not be opened, in a row.
  int count = 0;
  // The last of them.
  song_metadata last;
  // When the run ended early: the missing folder that held the songs'
  // folders; empty otherwise.
  std::string missing_folder;
};

class unplayable_run_tracker {
 public:
  // Notes a song that could not be opened; true when the run should end
  // here (run().missing_folder names why).
  bool add(const song_metadata& song);
  // Notes whether the player stepped past the last song; answers `moved`.
  bool stepped_on(bool moved) {
    _stepped = _stepped || moved;
    return moved;
  }
  const unplayable_run& run() const { return _run; }
  bool empty() const { return _run.count == 0; }
  // Whether the player moved past any song of the run.
  bool stepped() const { return _stepped; }

 private:
  unplayable_run _run;
  bool _stepped = false;
};

// The highest missing folder on the way to `file` (its folder, or a folder
// above it whose own parent is there); empty when the file's folder exists.
std::string highest_missing_folder(const std::string& file);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_UNPLAYABLE_RUN_H_
