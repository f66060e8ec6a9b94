// core2::play_queue: the play queue, an ordinary playlist of the library
// (named by the setting play_queue_playlist_name) whose songs play before
// anything the current music source offers. The queue resolves its
// playlist once, when it is created; the setting must be stored before.
// An existing playlist of that name becomes the queue with its flags.
//
// Threads: every operation runs on its caller's thread with that thread's
// own connection, outside any transaction of it. The player command thread
// takes songs off the queue while the GUI thread edits it; take_first reads
// and removes the head entry in one write transaction, so an entry the GUI
// inserts at the head meanwhile is never removed unplayed.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_

#include <cstdint>
#include <vector>

#include "music_library/metadata.h"

namespace core2 {

class play_queue {
 public:
  // The process-wide queue; the first call finds or creates its playlist
  // (local, not hidden, not read-only) on the calling thread's connection.
  static play_queue& instance();

  play_queue(const play_queue&) = delete;
  play_queue& operator=(const play_queue&) = delete;

  // The queue playlist's id; -1 when it could be neither found nor made.
  std::int64_t playlist_id() const { return _playlist_id; }

  // Copies the first song of the queue into `out`; false when the queue is
  // empty (`out` unchanged).
  bool next_song(song_metadata& out);
  // Copies the first song into `out` and removes exactly that entry; false
  // when the queue is empty. An entry whose song cannot be read is removed
  // and the next one taken.
  bool take_first(song_metadata& out);
  // Removes the entry at the head of the queue; false when there is none.
  bool remove_first();
  // Number of songs in the queue.
  int size();

  // Edits of the queue playlist through the library facade; false when
  // nothing was changed.
  bool clear();
  bool add_song(std::int64_t song_id);
  bool add_songs(const std::vector<std::int64_t>& song_ids);
  bool add_album(std::int64_t album_id);
  bool add_artist(std::int64_t artist_id);

 private:
  play_queue();

  // Removes the head entry (its song id into `song_id`) in the caller's
  // transaction; false when the queue is empty.
  bool remove_head(std::int64_t* song_id);
  // Announces a change of the queue after its transaction committed.
  void after_edit();

  std::int64_t _playlist_id = -1;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAY_QUEUE_H_
