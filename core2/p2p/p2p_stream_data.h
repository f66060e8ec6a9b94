// core2::p2p_stream_data: what the core keeps of one stream of a song that
// another device holds (p2p_manager's streaming requests): the cache file
// that receives the bytes, the song's total size and the bytes received
// without a gap, the song's server id, content hash text and row id, and
// the player's event number that travels with the stream. `completed` is
// set once every byte has arrived: a stream that ends otherwise leaves no
// cache file behind.
//
// A process-wide count of live records is logged as they are made
// ("p2p_stream_data, c = %i"), copied ("p2p_stream_data cctor, c = %i")
// and destroyed ("~p2p_stream_data, f = %s, c = %i").
//
// Threads: a plain value; one thread at a time (the manager's lock guards
// the one it keeps for a running stream).
#ifndef HARMOVANTA_CORE2_P2P_P2P_STREAM_DATA_H_
#define HARMOVANTA_CORE2_P2P_P2P_STREAM_DATA_H_

#include <cstdint>
#include <string>

namespace core2 {

class p2p_stream_data {
 public:
  p2p_stream_data(const std::string& cache_path, std::uint32_t total_size,
                  const std::string& server_id, const std::string& hash_text, std::int64_t song_id,
                  std::uint32_t event);
  p2p_stream_data(const p2p_stream_data& other);
  p2p_stream_data& operator=(const p2p_stream_data& other) = default;
  ~p2p_stream_data();

  // Live records in the process.
  static int count();

  std::string cache_path;  // UTF-8
  std::uint32_t total_size = 0;
  std::uint32_t received = 0;  // contiguous bytes from the start
  std::string server_id;
  std::string hash_text;
  std::int64_t song_id = 0;
  std::uint32_t event = 0;
  bool completed = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_STREAM_DATA_H_
