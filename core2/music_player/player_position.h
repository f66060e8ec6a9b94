// The two process-wide positions the player's facade reports while the
// renderer has not caught up yet.
//
// pending_seek_target: the position (ms) the GUI should show while a seek
// or a song change has not reached the renderer, -1 when none. A seek sets
// it as the command is created; the seek command clears it after it ran if
// it still holds its target; the history sets 0 when it moves to another
// song; starting a song and a skip in the pause state clear it.
//
// cached_position: the last position (ms) read from the renderer, reported
// when the player's lock is busy.
//
// Threads: both are atomic; any thread reads and writes them.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_POSITION_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_POSITION_H_

#include <atomic>
#include <cstdint>

namespace core2 {

extern std::atomic<std::int64_t> pending_seek_target;
extern std::atomic<std::int64_t> cached_position;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_POSITION_H_
