// Readers and writers of JSON-RPC message fields over picojson objects.
//
// A reader takes a key only when it is present, not null and of the right
// kind; otherwise the field keeps its value. Integers are read by truncating
// the JSON number; a number whose integral part int cannot hold (1e300) is
// not of the right kind. Every integer of a message is read here, through
// `to_int`. Header only.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <picojson.h>

namespace core2 {
namespace json_fields {

inline void read(const picojson::object& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it != o.end() && it->second.is<std::string>()) out = it->second.get<std::string>();
}

// The JSON number `v` truncated to an int; false (and `out` untouched) when
// `v` is no number or its integral part lies outside int's range.
inline bool to_int(const picojson::value& v, int& out) {
  if (!v.is<double>()) return false;
  const double number = v.get<double>();
  // Truncation keeps every value of (INT_MIN - 1, INT_MAX + 1).
  constexpr double kAbove = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  constexpr double kBelow = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
  if (!(number > kBelow && number < kAbove)) return false;
  out = static_cast<int>(number);
  return true;
}

inline void read(const picojson::object& o, const char* key, int& out) {
  auto it = o.find(key);
  if (it != o.end()) to_int(it->second, out);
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

// Writers for keys that are left out when they hold nothing.
inline void write_if_set(picojson::object& o, const char* key, const std::string& value) {
  if (!value.empty()) write(o, key, value);
}

inline void write_if_set(picojson::object& o, const char* key, int value) {
  if (value != 0) write(o, key, value);
}

// An array of strings; elements of another kind are skipped. A missing or
// null key leaves `out` as it is; an array replaces its content.
inline void read(const picojson::object& o, const char* key, std::vector<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->second.is<picojson::array>()) return;
  out.clear();
  for (const picojson::value& item : it->second.get<picojson::array>())
    if (item.is<std::string>()) out.push_back(item.get<std::string>());
}

inline void write(picojson::object& o, const char* key, const std::vector<std::string>& values) {
  picojson::array list;
  for (const std::string& value : values) list.emplace_back(value);
  o[key] = picojson::value(list);
}

// An array of objects, each read by a record's from_json(const object&);
// elements of another kind are skipped. A missing or null key leaves `out`
// as it is; an array replaces its content.
template <typename Record>
void read_records(const picojson::object& o, const char* key, std::vector<Record>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->second.is<picojson::array>()) return;
  out.clear();
  for (const picojson::value& item : it->second.get<picojson::array>()) {
    if (!item.is<picojson::object>()) continue;
    Record record;
    record.from_json(item.get<picojson::object>());
    out.push_back(std::move(record));
  }
}

// An array of objects, each written by a record's to_json(object&).
template <typename Record>
void write_records(picojson::object& o, const char* key, const std::vector<Record>& records) {
  picojson::array list;
  list.reserve(records.size());
  for (const Record& record : records) {
    picojson::object item;
    record.to_json(item);
    list.emplace_back(std::move(item));
  }
  o[key] = picojson::value(std::move(list));
}

}  // namespace json_fields
}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_FIELDS_H_
