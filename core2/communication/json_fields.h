// Readers and writers of JSON-RPC message fields over picojson objects.
//
// A reader takes a key only when it is present, not null and of the right
// kind; otherwise the field keeps its value. Integers are read by truncating
// the JSON number. Header only.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_

#include <string>

#include <picojson.h>

namespace core2 {
namespace json_fields {

inline void read(const picojson::object& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it != o.end() && it->second.is<std::string>()) out = it->second.get<std::string>();
}

inline void read(const picojson::object& o, const char* key, int& out) {
  auto it = o.find(key);
  if (it != o.end() && it->second.is<double>()) out = static_cast<int>(it->second.get<double>());
}

inline void read(const picojson::object& o, const char* key, picojson::object& out) {
  auto it = o.find(key);
  if (it != o.end() && it->second.is<picojson::object>()) out = it->second.get<picojson::object>();
}

inline void write(picojson::object& o, const char* key, const std::string& value) {
  o[key] = picojson::value(value);
}

inline void write(picojson::object& o, const char* key, int value) {
  o[key] = picojson::value(static_cast<double>(value));
}

inline void write(picojson::object& o, const char* key, const picojson::object& value) {
  o[key] = picojson::value(value);
}

}  // namespace json_fields
}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_
