// core2::artwork_manager: decides which songs' artworks are asked from the
// web service and what happens to the answers.
//
// So far it holds what the library and the player need of it: the
// now-playing target (the server id of the song whose artwork the player
// waits for and its completion callback), the urgent ids the player asked
// for, and the stop at shut-down. Sending the requests and assigning the
// downloaded images come with the artwork requests of the online services.
//
// Threads: every member may be called from any thread; one recursive lock
// guards the state.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include <boost/function.hpp>

#include "dbschema/song.h"

namespace core2 {

class artwork_manager {
 public:
  // (result, song id, artwork file path): 0 and the path when an artwork
  // was found for the song.
  using now_playing_callback = boost::function<void(int, std::int64_t, const std::string&)>;

  // The process-wide manager, created on first use (by the library
  // facade's constructor).
  static artwork_manager& instance();

  artwork_manager(const artwork_manager&) = delete;
  artwork_manager& operator=(const artwork_manager&) = delete;

  // Names the song whose artwork the player is waiting for, replacing the
  // previous target.
  void set_now_playing_callback(const std::string& server_id, const now_playing_callback& done);
  // Urgent demand for one song (by its server id).
  void fetch_artwork(const song& row, int db_id);
  // Drops what is pending; called by the library facade's stop.
  void stop();

  std::string now_playing_target();
  bool is_urgent(const std::string& server_id);

 private:
  artwork_manager() = default;

  std::recursive_mutex _lock;
  std::string _now_playing_id;
  now_playing_callback _now_playing;
  std::set<std::string> _urgent_ids;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_MANAGER_H_
