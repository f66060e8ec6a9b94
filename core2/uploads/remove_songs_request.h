// core2::remove_songs_request: tells the web service that songs left the
// user's library ("remove_songs", type id 6): params "songs", the songs'
// server ids. Priority 50, not retried; the tag carries a database id.
// core2::remove_songs_response: "removedSongs", how many the service
// removed (0 until read).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_UPLOADS_REMOVE_SONGS_REQUEST_H_
#define HARMOVANTA_CORE2_UPLOADS_REMOVE_SONGS_REQUEST_H_

#include <string>
#include <vector>

#include "json_rpc/song_list_request.h"
#include "web_client/json_response.h"

namespace core2 {

class remove_songs_request : public song_list_request {
 public:
  static constexpr int type_id = 6;
  static constexpr int default_priority = 50;

  remove_songs_request(const handler& completion, const handler& reassign);
};

class remove_songs_response : public json_response {
 public:
  static constexpr int type_id = remove_songs_request::type_id;

  remove_songs_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  int removed_songs() const { return _removed_songs; }

 private:
  int _removed_songs = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// Completion of the remove_songs requests: the count of removed songs to
// the information log, or the error to the error log.
void on_remove_songs(json_response* response, json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_REMOVE_SONGS_REQUEST_H_
