/*
 * Requests a mood map for a list of songs and converts the reply, a list of moods with their
 * weighted relations and songs. The reply is walked by hand because its arrays are nested; items
 * of the wrong JSON type are skipped or given a default, so one bad item does not discard the
 * rest. Writing rebuilds the same nesting from the innermost object outwards.
 */
#include "communication/get_mood_map_request.h"

#include <cmath>

#include "web_client/json_fields.h"

namespace core2 {
namespace {

// A mood index: a whole, non-negative number that int can hold; anything
// else (missing, null, text, negative, fractional, huge) names no mood.
int read_mood_index(const picojson::object& relation) {
  auto it = relation.find("mood");
  if (it == relation.end()) return mood_relation_entry::out_of_range;
  int index = mood_relation_entry::out_of_range;
  // This must come before the get<double>() calls below, which require the value to be a number.
  if (!json_fields::to_int(it->second, index)) return mood_relation_entry::out_of_range;
  // Truncation exposes fractions: 3.0 stays 3.0 and is accepted as 3, while 2.5 becomes 2.0,
  // differs from the original and gives out_of_range. A value of -1 is caught by the first test.
  if (index < 0 || std::trunc(it->second.get<double>()) != it->second.get<double>())
    return mood_relation_entry::out_of_range;
  return index;
}

}  // namespace

get_mood_map_request::get_mood_map_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "get_mood_map", default_priority, false) {}

get_mood_map_response::get_mood_map_response() { set_id(get_mood_map_request::type_id); }

void get_mood_map_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  // Cleared ahead of the checks, so a reply whose "moods" is missing or not an array leaves an
  // empty list, not the moods of an earlier reply.
  _moods.clear();
  auto list = result.find("moods");
  if (list == result.end() || !list->second.is<picojson::array>()) return;
  for (const picojson::value& item : list->second.get<picojson::array>()) {
    if (!item.is<picojson::object>()) continue;
    const picojson::object& fields = item.get<picojson::object>();
    mood_map_entry entry;
    auto relations = fields.find("relations");
    if (relations != fields.end() && relations->second.is<picojson::array>()) {
      for (const picojson::value& r : relations->second.get<picojson::array>()) {
        if (!r.is<picojson::object>()) continue;
        const picojson::object& relation = r.get<picojson::object>();
        mood_relation_entry e;
        // An unusable mood does not drop the relation: it is kept, marked out_of_range, and its
        // weight is still read. A weight that is missing or not a number leaves the entry's
        // default.
        e.mood = read_mood_index(relation);
        auto weight = relation.find("relation");
        if (weight != relation.end() && weight->second.is<double>())
          e.relation = weight->second.get<double>();
        entry.relations.push_back(e);
      }
    }
    json_fields::read(fields, "songs", entry.songs);
    // An object with no usable relations still gets an entry, so only items that are not objects
    // are missing from the result.
    _moods.push_back(std::move(entry));
  }
}

void get_mood_map_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  picojson::array moods;
  for (const mood_map_entry& entry : _moods) {
    picojson::array relations;
    for (const mood_relation_entry& r : entry.relations) {
      picojson::object relation;
      json_fields::write(relation, "mood", r.mood);
      relation["relation"] = picojson::value(r.relation);
      relations.emplace_back(std::move(relation));
    }
    picojson::object fields;
    fields["relations"] = picojson::value(std::move(relations));
    json_fields::write(fields, "songs", entry.songs);
    moods.emplace_back(std::move(fields));
  }
  // Set even when there are no moods, so the key is present with an empty array.
  result["moods"] = picojson::value(std::move(moods));
}

}  // namespace core2
