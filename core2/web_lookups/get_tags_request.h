// core2::get_tags_request: tags for songs by their server ids ("get_tags",
// type id 12): params "songs". Priority 0, not retried. Nothing in the
// player sends it yet; its reply is read all the same.
//
// core2::get_tags_response: "songs", an object from server id to the
// song's "title", "artist", "album" and "genre".
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_GET_TAGS_REQUEST_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_GET_TAGS_REQUEST_H_

#include <map>
#include <string>
#include <vector>

#include "json_rpc/song_list_request.h"
#include "web_client/json_response.h"

namespace core2 {

struct song_tags {
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
};

class get_tags_request : public song_list_request {
 public:
  static constexpr int type_id = 12;
  static constexpr int default_priority = 0;

  get_tags_request(const handler& completion, const handler& reassign);

  // Up to 4 KB and 16 values for each song asked about: its id and its
  // four tags (10 values).
  reply_bound max_reply() const override;
};

class get_tags_response : public json_response {
 public:
  static constexpr int type_id = get_tags_request::type_id;

  get_tags_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the server ids that key "songs".
  bool ids_well_formed() const override;

  // By server id.
  const std::map<std::string, song_tags>& songs() const { return _songs; }

 private:
  std::map<std::string, song_tags> _songs;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_GET_TAGS_REQUEST_H_
