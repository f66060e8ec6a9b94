// core2::get_mood_map_request and core2::get_mood_map_response: the web
// service's "get_mood_map" call (type id 5, priority 50, not retried: a
// map that did not come is asked for at the next start or the next songs
// registered, and the smart shuffle keeps the map it has meanwhile).
//
// The request sends the server ids of songs ("songs"); the reply's
// "moods" lists the moods of those songs, each with weighted relations to
// other moods of the same list ("relations": {"mood", "relation"}) and the
// server ids of its songs. The mood manager builds its mood map from it.
//
// A reply is hostile input: a "mood" that is negative, not an integer, or
// beyond int is read as `mood_relation_entry::out_of_range` and never names
// a mood; elements of the wrong JSON kind are skipped. A map holds at most
// max_moods moods, each related to each at most once: a reply of more
// moods, or a mood of more relations, is refused, and the reply's bound
// (max_reply) is what the largest honest map holds, every mood related to
// every other, with the songs asked about.
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_WEB_LOOKUPS_GET_MOOD_MAP_REQUEST_H_
#define HARMOVANTA_CORE2_WEB_LOOKUPS_GET_MOOD_MAP_REQUEST_H_

#include <string>
#include <vector>

#include "json_rpc/song_list_request.h"
#include "web_client/json_response.h"

namespace core2 {

// One relation of a mood: the index of another mood in the reply's "moods"
// and the weight of the relation.
struct mood_relation_entry {
  static constexpr int out_of_range = -1;
  int mood = 0;
  double relation = 0.0;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

// One element of the reply's "moods".
struct mood_map_entry {
  std::vector<mood_relation_entry> relations;
  std::vector<std::string> songs;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class get_mood_map_request : public song_list_request {
 public:
  static constexpr int type_id = 5;
  static constexpr int default_priority = 50;
  // The most moods a map holds.
  static constexpr std::size_t max_moods = 256;

  get_mood_map_request(const handler& completion, const handler& reassign);

  // max_moods moods, each with a relation to each (5 values, at most 64
  // bytes with a weight of 17 digits), and each song asked about in up to
  // 64 moods (4 KB and 64 values a song).
  reply_bound max_reply() const override;

 protected:
  std::string refuse_reply(const json_response& response) const override;
};

class get_mood_map_response : public json_response {
 public:
  static constexpr int type_id = get_mood_map_request::type_id;

  get_mood_map_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the server ids of each mood's songs.
  bool ids_well_formed() const override;

  std::vector<mood_map_entry>& moods() { return _moods; }
  const std::vector<mood_map_entry>& moods() const { return _moods; }

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);

  std::vector<mood_map_entry> _moods;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_LOOKUPS_GET_MOOD_MAP_REQUEST_H_
