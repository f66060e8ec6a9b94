// The size of the disk that holds the folder of files exchanged with peers
// (the setting p2p_path), for the sync view's memory bar, which draws the
// used share as (capacity - available) / capacity and nothing when the
// capacity is 0.
//
// Thread safety: may be called from any thread.
#ifndef HARMOVANTA_CORE2_CORE_CACHE_VOLUME_H_
#define HARMOVANTA_CORE2_CORE_CACHE_VOLUME_H_

#include <cstdint>

namespace core2 {

// Total bytes of the volume; 0 when the folder is missing or unset, or the
// query fails.
std::uint64_t get_cache_volume_capacity();
// Bytes available to the user on it; 0 in the same cases.
std::uint64_t get_cache_volume_available();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CACHE_VOLUME_H_
