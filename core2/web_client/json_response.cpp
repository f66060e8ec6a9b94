#include "web_client/json_response.h"

#include "web_client/json_fields.h"

namespace core2 {

void json_response::from_json(const picojson::object& o) {
  json_base::from_json(o);
  json_fields::read(o, "result", _result);
  result_from_json(_result);
}

void json_response::to_json(picojson::object& o) const {
  json_base::to_json(o);
  picojson::object result;
  result_to_json(result);
  json_fields::write(o, "result", result);
}

void json_response::result_from_json(const picojson::object& result) {
  json_fields::read(result, "userId", _user_id);
  auto list = result.find("reassign");
  if (list == result.end() || !list->second.is<picojson::array>()) return;
  _reassign.clear();
  for (const picojson::value& item : list->second.get<picojson::array>()) {
    if (!item.is<picojson::object>()) continue;
    const picojson::object& fields = item.get<picojson::object>();
    reassign_entry entry;
    json_fields::read(fields, "oldId", entry.old_id);
    json_fields::read(fields, "uploadId", entry.upload_id);
    json_fields::read(fields, "newId", entry.new_id);
    _reassign.push_back(std::move(entry));
  }
}

void json_response::result_to_json(picojson::object& result) const {
  json_fields::write(result, "userId", _user_id);
  picojson::array list;
  for (const reassign_entry& entry : _reassign) {
    picojson::object fields;
    json_fields::write(fields, "oldId", entry.old_id);
    json_fields::write(fields, "uploadId", entry.upload_id);
    json_fields::write(fields, "newId", entry.new_id);
    list.emplace_back(fields);
  }
  result["reassign"] = picojson::value(list);
}

}  // namespace core2
