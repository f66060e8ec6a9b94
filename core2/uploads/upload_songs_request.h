// core2::upload_songs_request: announces songs of this library to the web
// service by their tags ("upload_songs", type id 3); the reply gives each
// a server id, an upload id and upload instructions. Params "songs": one
// upload_song_json_t per song. Priority 70, retried on failure; the tag
// carries a database id.
//
// core2::upload_songs_response: "songsIds" and "songsUploadIds" (objects
// from localId to the server id and to the upload id), kept merged in one
// map, and the upload instructions "fingerprint" and "preview". A reply
// whose server ids or upload ids are not of the service's form
// (web_client/service_id.h; an empty one means none), or that does not
// give each announced song both ids (refuse_reply), is no usable reply:
// none of its ids is stored, and the request is retried.
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_REQUEST_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_REQUEST_H_

#include <map>
#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

class song;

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

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// The entry of a stored song row (its artist, album and genre set are read
// on this thread's connection when not loaded yet).
upload_song_json_t make_upload_entry(song& row);

class upload_songs_request : public json_request {
 public:
  static constexpr int type_id = 3;
  static constexpr int default_priority = 70;

  upload_songs_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;
  // A reply must give every announced song a server id and an upload id,
  // each a string (empty: the service gave none): a reply whose id maps are
  // missing, null, of another JSON kind, or lack a song is no usable reply.
  std::string refuse_reply(const json_response& response) const override;
  // Up to 1 KB and 16 values for each song announced (its two ids, its
  // upload instructions).
  reply_bound max_reply() const override;

  std::vector<upload_song_json_t>& songs() { return _songs; }
  const std::vector<upload_song_json_t>& songs() const { return _songs; }

 private:
  std::vector<upload_song_json_t> _songs;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// What the service wants uploaded of the announced songs: "offset" and
// "length" of the part, and the upload ids of the songs it wants in full
// ("full") or in part ("part").
struct upload_instruction {
  int offset = 0;
  int length = 0;
  std::vector<std::string> full;
  std::vector<std::string> part;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// The ids the service gave one announced song.
struct uploaded_song_ids {
  std::string server_id;
  std::string upload_id;
};

class upload_songs_response : public json_response {
 public:
  static constexpr int type_id = upload_songs_request::type_id;

  upload_songs_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  bool ids_well_formed() const override;

  // By localId.
  std::map<std::string, uploaded_song_ids>& songs() { return _songs; }
  const std::map<std::string, uploaded_song_ids>& songs() const { return _songs; }
  upload_instruction& fingerprint() { return _fingerprint; }
  const upload_instruction& fingerprint() const { return _fingerprint; }
  upload_instruction& preview() { return _preview; }
  const upload_instruction& preview() const { return _preview; }

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);

  std::map<std::string, uploaded_song_ids> _songs;
  upload_instruction _fingerprint;
  upload_instruction _preview;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_SONGS_REQUEST_H_
