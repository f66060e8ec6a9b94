/*
 * Announces songs by their tags and reads the ids and upload instructions that come back. The
 * localId ties both sides together: make_upload_entry sends the row id as decimal text, and the
 * reply uses that text as the key in both of its id maps. refuse_reply looks up each announced
 * song there, while the response merges the two maps into one entry per song and ids_well_formed
 * checks the form of the ids. JSON passes through describe templates, run with a reader or a
 * writer.
 */
#include "uploads/upload_songs_request.h"

#include <cstdio>

#include "dbschema/song.h"
#include "music_library/song_tag_operations.h"
#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

upload_song_json_t make_upload_entry(song& row) {
  upload_song_json_t e;
  char id[24];
  // The longest 64-bit value takes 20 characters with its sign, so 24 bytes hold it and the
  // closing null.
  std::snprintf(id, sizeof id, "%lld", static_cast<long long>(row.song_id));
  e.localId = id;
  e.title = row.song_title;
  // A song without an artist keeps an empty text here, and describe still writes that key.
  if (const artist* a = row.get_artist()) e.artist = a->artist_name;
  e.composer = row.composer;
  // Without an album the name stays empty and both counts stay 0, so all three keys are left out
  // of the JSON.
  if (const album* al = row.get_album()) {
    e.album = al->album_name;
    e.trackCount = al->album_track_count;
    e.discCount = al->album_disc_count;
  }
  e.genre = genre_text(row);
  e.duration = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.song_duration));
  e.track = row.song_track;
  e.copyright = row.song_copyright;
  return e;
}

template <typename Self, typename V>
void upload_song_json_t::describe(Self& self, V&& v) {
  v.field("localId", self.localId);
  v.field("title", self.title);
  v.field("artist", self.artist);
  v.field_if_set("composer", self.composer);
  v.field_if_set("album", self.album);
  v.field_if_set("genre", self.genre);
  v.field_if_set("duration", self.duration);
  v.field_if_set("track", self.track);
  v.field_if_set("trackCount", self.trackCount);
  v.field_if_set("discCount", self.discCount);
  v.field_if_set("copyright", self.copyright);
}

void upload_song_json_t::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void upload_song_json_t::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

// The last base argument, true, makes this request one that is retried.
upload_songs_request::upload_songs_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("upload_songs");
}

template <typename Self, typename V>
void upload_songs_request::describe(Self& self, V&& v) {
  v.records("songs", self._songs);
}

void upload_songs_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void upload_songs_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// The allowance grows with the batch: 100 announced songs add 102400 bytes and 1600 values to what
// any reply may have.
reply_bound upload_songs_request::max_reply() const {
  // Each song's server and upload ids under its local id, and its upload
  // id in the four lists of upload instructions: 8 values in 450 bytes.
  return reply_bound::any_reply().plus(_songs.size(), {1024, 16});
}

// Returns the first problem found as text, or an empty text when the reply is usable. It reads the
// raw result because the merged map can't tell a missing id from an empty one: a song absent from
// "songsUploadIds" and a song given "" there would both show an empty upload_id. Ids for songs
// that were not announced are not looked at.
std::string upload_songs_request::refuse_reply(const json_response& response) const {
  for (const char* key : {"songsIds", "songsUploadIds"}) {
    const auto map = response.result().find(key);
    if (map == response.result().end() || !map->second.is<picojson::object>())
      return std::string("its ") + key + " is no object";
    const picojson::object& ids = map->second.get<picojson::object>();
    for (const upload_song_json_t& song : _songs) {
      const auto id = ids.find(song.localId);
      if (id == ids.end() || !id->second.is<std::string>())
        return std::string("its ") + key + " gives song " + song.localId + " no id";
    }
  }
  return std::string();
}

template <typename Self, typename V>
void upload_instruction::describe(Self& self, V&& v) {
  v.field("offset", self.offset);
  v.field("length", self.length);
  v.field("full", self.full);
  v.field("part", self.part);
}

void upload_instruction::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void upload_instruction::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

upload_songs_response::upload_songs_response() { set_id(type_id); }

// The two id maps share their keys (the songs' localId): each fills one
// member of the song's entry.
template <typename Self, typename V>
void upload_songs_response::describe(Self& self, V&& v) {
  // Both calls must name the same map: "7" in "songsIds" and "7" in "songsUploadIds" then fill the
  // two members of the one entry "7".
  v.map_member("songsIds", self._songs, &uploaded_song_ids::server_id);
  v.map_member("songsUploadIds", self._songs, &uploaded_song_ids::upload_id);
  // The nested object goes through upload_instruction's own describe, so its keys are named in one
  // place for both instructions and both directions.
  v.object("fingerprint",
           [&self](auto&& o) { upload_instruction::describe(self._fingerprint, o); });
  v.object("preview", [&self](auto&& o) { upload_instruction::describe(self._preview, o); });
}

void upload_songs_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void upload_songs_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

// One malformed id fails the whole reply, while an empty one passes, since it means the service
// gave none. The base class check comes first and can fail the reply by itself.
bool upload_songs_response::ids_well_formed() const {
  if (!json_response::ids_well_formed()) return false;
  for (const auto& entry : _songs)
    if (!is_service_id_or_empty(entry.second.server_id) ||
        !is_service_id_or_empty(entry.second.upload_id))
      return false;
  return true;
}

}  // namespace core2
