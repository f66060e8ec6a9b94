// core2::music_source_interface: something that hands out songs one after
// the other for the player's history: the regular music source over the
// list the user played from (music_source.h) or a smart shuffle source.
//
// Kinds and orders index the name tables below; listens store the names.
//
// Threads: the player command thread steps a source; count() and
// position() are also read by the GUI thread under the history's lock.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_INTERFACE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_INTERFACE_H_

#include <cstdint>
#include <string>

#include "music_library/metadata.h"

namespace core2 {

enum music_source_kind {
  mskSmartShuffle = 0,
  mskRandomShuffle = 1,
  mskPlaylist = 2,
  mskAlbum = 3,
  mskArtist = 4,
  mskList = 5,
  mskGenre = 6,
};

enum music_source_order {
  msoRandom = 0,
  msoOrdered = 1,
};

// "smart shuffle", "random shuffle", "playlist", "album", "artist", "list",
// "genre"; empty outside 0 to 6.
const char* music_source_kind_name(int kind);
// "random", "ordered"; empty outside 0 and 1.
const char* music_source_order_name(int order);

class music_source_interface {
 public:
  music_source_interface(int kind, int order) : kind(kind), order(order) {}
  virtual ~music_source_interface() = default;
  music_source_interface(const music_source_interface&) = delete;
  music_source_interface& operator=(const music_source_interface&) = delete;

  // Steps forward (back); true when a new current song was loaded. The
  // reason says why the player moves ("skip", "complete", "similar", ...).
  virtual bool next(const std::string& reason) = 0;
  virtual bool previous(const std::string& reason) = 0;
  virtual void set_position(int position) = 0;
  // The song at `row`; false when it is not at hand.
  virtual bool find_song(int row, song_metadata& out) = 0;
  virtual int count() = 0;
  virtual int position() = 0;
  // Starts a new random order beginning with `first_row`.
  virtual void reshuffle(int first_row) { (void)first_row; }

  // Reads the song with `id` from the library into `current_song`; false
  // when it has no row.
  bool load_song(std::int64_t id);

  song_metadata current_song;
  int kind;
  int order;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_SOURCE_INTERFACE_H_
