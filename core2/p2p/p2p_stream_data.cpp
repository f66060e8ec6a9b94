/*
 * Keeps a process-wide count of live stream records: both constructors add one and the destructor
 * takes one off, while assignment leaves it alone, as it makes no record.
 */
#include "p2p/p2p_stream_data.h"

#include <atomic>

#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

std::atomic<int> g_live{0};

}  // namespace

p2p_stream_data::p2p_stream_data(const std::string& cache_path, std::uint32_t total_size,
                                 const std::string& server_id, const std::string& hash_text,
                                 std::int64_t song_id, std::uint32_t event)
    : cache_path(cache_path),
      total_size(total_size),
      server_id(server_id),
      hash_text(hash_text),
      song_id(song_id),
      event(event) {
  write_log("p2p_stream_data, c = %i", ++g_live);
}

// Written out because a defaulted copy would skip the increment its destructor later undoes; a new
// field must be copied here too.
p2p_stream_data::p2p_stream_data(const p2p_stream_data& other)
    : cache_path(other.cache_path),
      total_size(other.total_size),
      received(other.received),
      server_id(other.server_id),
      hash_text(other.hash_text),
      song_id(other.song_id),
      event(other.event),
      completed(other.completed) {
  write_log("p2p_stream_data cctor, c = %i", ++g_live);
}

p2p_stream_data::~p2p_stream_data() {
  // Kept in a local so that the log and the assertion see the same value while other threads
  // change the count.
  const int c = --g_live;
  write_log("~p2p_stream_data, f = %s, c = %i", cache_path.c_str(), c);
  HV_ASSERT(0 <= c);
}

int p2p_stream_data::count() { return g_live.load(); }

}  // namespace core2
