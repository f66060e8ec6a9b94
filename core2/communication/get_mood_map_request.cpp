#include "communication/get_mood_map_request.h"

#include <cmath>

#include "communication/json_fields.h"
#include "communication/json_response_registry.h"

namespace core2 {
namespace {

void read_strings(const picojson::object& o, const char* key, std::vector<std::string>& out) {
  out.clear();
  auto it = o.find(key);
  if (it == o.end() || !it->second.is<picojson::array>()) return;
  for (const picojson::value& item : it->second.get<picojson::array>())
    if (item.is<std::string>()) out.push_back(item.get<std::string>());
}

void write_strings(picojson::object& o, const char* key, const std::vector<std::string>& values) {
  picojson::array list;
  list.reserve(values.size());
  for (const std::string& value : values) list.emplace_back(value);
  o[key] = picojson::value(std::move(list));
}

// A mood index: a whole, non-negative number that int can hold; anything
// else (missing, null, text, negative, fractional, huge) names no mood.
int read_mood_index(const picojson::object& relation) {
  auto it = relation.find("mood");
  if (it == relation.end()) return mood_relation_entry::out_of_range;
  int index = mood_relation_entry::out_of_range;
  if (!json_fields::to_int(it->second, index)) return mood_relation_entry::out_of_range;
  if (index < 0 || std::trunc(it->second.get<double>()) != it->second.get<double>())
    return mood_relation_entry::out_of_range;
  return index;
}

const bool registered = json_response_registry::add(get_mood_map_request::type_id, [] {
  return std::unique_ptr<json_response>(new get_mood_map_response);
});

}  // namespace

get_mood_map_request::get_mood_map_request(const handler& completion, const handler& reassign)
    : json_request_base(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("get_mood_map");
}

void get_mood_map_request::params_from_json(const picojson::object& params) {
  json_request_base::params_from_json(params);
  read_strings(params, "songs", _songs);
}

void get_mood_map_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  write_strings(params, "songs", _songs);
}

get_mood_map_response::get_mood_map_response() { set_id(get_mood_map_request::type_id); }

void get_mood_map_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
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
        e.mood = read_mood_index(relation);
        auto weight = relation.find("relation");
        if (weight != relation.end() && weight->second.is<double>())
          e.relation = weight->second.get<double>();
        entry.relations.push_back(e);
      }
    }
    read_strings(fields, "songs", entry.songs);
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
    write_strings(fields, "songs", entry.songs);
    moods.emplace_back(std::move(fields));
  }
  result["moods"] = picojson::value(std::move(moods));
}

}  // namespace core2
