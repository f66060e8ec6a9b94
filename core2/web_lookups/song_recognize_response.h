// core2::song_recognize_response: the web service's answer to a song
// recognition ("song_recognize", type id 11): "uploadedSongId", the id that
// was asked about, and the object "song" with the identified song's tags
// and its id on the web service.
//
// Threads: built on a communication worker; a handler that keeps it hands
// it on (to a command) as a whole.
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_RESPONSE_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_RESPONSE_H_

#include <string>

#include "web_client/json_response.h"

namespace core2 {

// The tags of an identified song: "title", "artist", "album", "genre" and
// "songId" of the reply's "song" object; a missing key leaves its text
// empty.
struct server_tags {
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  std::string song_id;
};

class song_recognize_response : public json_response {
 public:
  static constexpr int type_id = 11;

  song_recognize_response();

  void result_from_json(const picojson::object& result) override;
  // Writes the non-empty ones among the song's texts and uploadedSongId.
  void result_to_json(picojson::object& result) const override;
  // Also the song's id (kept with the recognised song) and uploadedSongId.
  bool ids_well_formed() const override;

  const std::string& uploaded_song_id() const { return _uploaded_song_id; }
  void set_uploaded_song_id(const std::string& id) { _uploaded_song_id = id; }
  server_tags& song() { return _song; }
  const server_tags& song() const { return _song; }

 private:
  std::string _uploaded_song_id;
  server_tags _song;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_SONG_RECOGNIZE_RESPONSE_H_
