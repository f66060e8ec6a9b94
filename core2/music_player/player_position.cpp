/*
 * Gives both shared positions their starting values: no seek pending, position 0.
 */
#include "music_player/player_position.h"

namespace core2 {

std::atomic<std::int64_t> pending_seek_target{-1};
std::atomic<std::int64_t> cached_position{0};

}  // namespace core2
