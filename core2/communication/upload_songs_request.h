// core2::upload_songs_request: announces songs of this library to the web
// service by their tags ("upload_songs", type id 3); the reply gives each
// a server id, an upload id and upload instructions. Params "songs": one
// upload_song_json_t per song. Priority 70, retried on failure; the tag
// carries a database id.
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_COMMUNICATION_UPLOAD_SONGS_REQUEST_H_
#define HARMOVANTA_CORE2_COMMUNICATION_UPLOAD_SONGS_REQUEST_H_

#include <string>
#include <vector>

#include "communication/json_request.h"

namespace core2 {

// One song of "upload_songs". "localId", "title" and "artist" are always
// written; the other texts only when not empty, the numbers only when not
// 0. Reading takes all eleven keys.
struct upload_song_json_t {
  std::string localId;  // the song's row id in decimal
  std::string title;
  std::string artist;
  std::string composer;
  std::string album;
  std::string genre;
  int duration = 0;  // milliseconds
  int track = 0;
  int trackCount = 0;
  int discCount = 0;
  std::string copyright;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;
};

class upload_songs_request : public json_request {
 public:
  static constexpr int type_id = 3;
  static constexpr int default_priority = 70;

  upload_songs_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<upload_song_json_t>& songs() { return _songs; }
  const std::vector<upload_song_json_t>& songs() const { return _songs; }

 private:
  std::vector<upload_song_json_t> _songs;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_UPLOAD_SONGS_REQUEST_H_
