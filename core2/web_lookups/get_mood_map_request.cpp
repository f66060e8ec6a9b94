/*
 * Converts the mood map call to and from JSON and limits what its reply may hold. The request sets
 * the largest size it will take and, once a reply is parsed, can refuse it by its counts. The
 * reply reads its moods, each with relations and song ids, through the describe templates. Mood
 * indices pass through a stricter reader than other numbers, since they point into the reply's own
 * list.
 */
#include "web_lookups/get_mood_map_request.h"

#include <cmath>

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {
namespace {

// A mood index: a whole, non-negative number that int can hold; anything
// else (missing, null, text, negative, fractional, huge) names no mood.
int read_mood_index(const picojson::value* value) {
  int index = mood_relation_entry::out_of_range;
  if (value == nullptr || !json_fields::to_int(*value, index))
    return mood_relation_entry::out_of_range;
  // The conversion to int truncates, so the fraction is looked for in the original number: 3.5
  // gives index 3, but trunc(3.5) is not 3.5. The same test catches -0.5, whose index is 0.
  if (index < 0 || std::trunc(value->get<double>()) != value->get<double>())
    return mood_relation_entry::out_of_range;
  return index;
}

}  // namespace

template <typename Self, typename V>
void mood_relation_entry::describe(Self& self, V&& v) {
  // A plain field would leave a missing mood at its default 0, which is a valid index. The index
  // is not compared with the length of the list, which a single relation does not know.
  v.field_parsed("mood", self.mood, read_mood_index);
  v.field("relation", self.relation);
}

void mood_relation_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void mood_relation_entry::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

template <typename Self, typename V>
void mood_map_entry::describe(Self& self, V&& v) {
  v.records("relations", self.relations);
  v.field("songs", self.songs);
}

void mood_map_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void mood_map_entry::to_json(picojson::object& o) const { describe(*this, json_fields::writer(o)); }

template <typename Self, typename V>
void get_mood_map_response::describe(Self& self, V&& v) {
  v.records("moods", self._moods);
}

get_mood_map_request::get_mood_map_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "get_mood_map", default_priority, false) {}

reply_bound get_mood_map_request::max_reply() const {
  // The relations dominate: 256 * 256 = 65536 of them allow 4194304 bytes and 327680 values, while
  // the moods themselves add 16384 bytes and 2048 values.
  return reply_bound::any_reply()
      .plus(max_moods * max_moods, {64, 5})
      .plus(max_moods, {64, 8})
      .plus(songs().size(), {4096, 64});
}

std::string get_mood_map_request::refuse_reply(const json_response& response) const {
  const auto* reply = dynamic_cast<const get_mood_map_response*>(&response);
  // An empty string means no objection; a response of another class has no moods to count.
  if (reply == nullptr) return std::string();
  std::string refusal = more_than(reply->moods().size(), "moods", max_moods);
  for (const mood_map_entry& mood : reply->moods()) {
    // Keeps the first refusal, which a later mood within the limit would otherwise overwrite with
    // an empty string.
    if (!refusal.empty()) break;
    refusal = more_than(mood.relations.size(), "relations of one mood", max_moods);
  }
  return refusal;
}

get_mood_map_response::get_mood_map_response() { set_id(get_mood_map_request::type_id); }

void get_mood_map_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  // A reply without a list of moods has none.
  _moods.clear();
  describe(*this, json_fields::reader(result));
}

void get_mood_map_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

bool get_mood_map_response::ids_well_formed() const {
  if (!json_response::ids_well_formed()) return false;
  for (const mood_map_entry& mood : _moods)
    if (!are_service_ids(mood.songs)) return false;
  return true;
}

}  // namespace core2
