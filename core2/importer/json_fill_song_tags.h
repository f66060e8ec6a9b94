// core2::json_fill_song_tags: stores the tags that the web service gave for
// an identified song (its title, artist, album, genre and server id) into
// that song's row and its artist, album and genre-set links, through the
// common writer of importer/fill_song_tags.h. No artwork comes with them.
//
// The song keeps its album artist when the service names the album the
// song is already on, so it stays with that artist's album; another album
// name gives an album without album artist. Each text is cut to at most
// 4 KB and made valid UTF-8 first: the answer comes from the network.
//
//   json_fill_song_tags filler(response.song(), didDefault);  // kept alive
//   filler.fill(s);                                           // then write s
//
// Threads: as every filler, it belongs to the thread that built it (the
// async queue's worker).
#ifndef HARMOVANTA_CORE2_IMPORTER_JSON_FILL_SONG_TAGS_H_
#define HARMOVANTA_CORE2_IMPORTER_JSON_FILL_SONG_TAGS_H_

#include "web_lookups/song_recognize_response.h"
#include "importer/fill_song_tags.h"

namespace core2 {

class json_fill_song_tags final : public fill_song_tags_base {
 public:
  // `tags` is not copied: the caller keeps it alive while the filler is
  // used.
  json_fill_song_tags(const server_tags& tags, int db_id)
      : fill_song_tags_base(db_id), _tags(&tags) {}

  // Sets the song's title and server id and stores its artist, album and
  // genre in one write transaction.
  void fill(song& s) override;

 private:
  const server_tags* _tags;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_JSON_FILL_SONG_TAGS_H_
