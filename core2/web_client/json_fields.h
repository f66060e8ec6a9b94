// Readers and writers of JSON-RPC message fields over picojson objects.
//
// A reader takes a key only when it is present, not null and of the right
// kind; otherwise the field keeps its value (a text where a number belongs
// is a missing number, never read as another kind). Integers are read by
// truncating the JSON number; a number whose integral part int cannot hold
// (1e300) is not of the right kind. Every integer of a message is read here,
// through `to_int`. Numbers that carry bytes (IPv4 addresses and ports in
// network order) may exceed int: they are read through a 64-bit integer and
// keep their low 32 or 16 bits (`to_low_bits`). Non-finite numbers are
// refused everywhere, so that a message read here can always be written.
//
// picojson is used without PICOJSON_USE_INT64 in every target (its layout
// and its readers differ with it; a const read may even rewrite the value):
// JSON numbers are doubles, which hold every integer this protocol carries.
//
// Header only.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_JSON_FIELDS_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_JSON_FIELDS_H_

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <picojson.h>

#include "utils/json_text.h"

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

// A finite JSON number; false (and `out` untouched) otherwise.
inline bool to_double(const picojson::value& v, double& out) {
  if (!v.is<double>() || !std::isfinite(v.get<double>())) return false;
  out = v.get<double>();
  return true;
}

inline void read(const picojson::object& o, const char* key, double& out) {
  auto it = o.find(key);
  if (it != o.end()) to_double(it->second, out);
}

inline void read(const picojson::object& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it != o.end() && it->second.is<bool>()) out = it->second.get<bool>();
}

// The JSON number `v` truncated to a 64-bit integer, of which the low bits
// of `Unsigned` are kept: 3355551936 (an address whose last byte is 200)
// and -938415360 give the same 32 bits. False (and `out` untouched) for no
// number or one outside the range of a 64-bit integer.
template <typename Unsigned>
bool to_low_bits(const picojson::value& v, Unsigned& out) {
  static_assert(std::is_unsigned<Unsigned>::value, "bits are kept in an unsigned type");
  double number = 0;
  if (!to_double(v, number)) return false;
  constexpr double kAbove = 9223372036854775808.0;  // 2^63
  if (!(number > -kAbove && number < kAbove)) return false;
  out = static_cast<Unsigned>(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
  return true;
}

// A JSON number that is a whole 64-bit integer (as far as a double holds
// one exactly: timestamps and sizes); `out` untouched otherwise.
inline void read(const picojson::object& o, const char* key, std::int64_t& out) {
  auto it = o.find(key);
  double number = 0;
  if (it == o.end() || !to_double(it->second, number)) return;
  constexpr double kAbove = 9223372036854775808.0;  // 2^63
  if (number > -kAbove && number < kAbove) out = static_cast<std::int64_t>(number);
}

inline void read(const picojson::object& o, const char* key, std::uint32_t& out) {
  auto it = o.find(key);
  if (it != o.end()) to_low_bits(it->second, out);
}

inline void read(const picojson::object& o, const char* key, std::uint16_t& out) {
  auto it = o.find(key);
  if (it != o.end()) to_low_bits(it->second, out);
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

inline void write(picojson::object& o, const char* key, double value) {
  o[key] = picojson::value(std::isfinite(value) ? value : 0.0);
}

inline void write(picojson::object& o, const char* key, bool value) {
  o[key] = picojson::value(value);
}

inline void write(picojson::object& o, const char* key, std::int64_t value) {
  o[key] = picojson::value(static_cast<double>(value));
}

inline void write(picojson::object& o, const char* key, std::uint32_t value) {
  o[key] = picojson::value(static_cast<double>(value));
}

inline void write(picojson::object& o, const char* key, std::uint16_t value) {
  o[key] = picojson::value(static_cast<double>(value));
}

inline void write(picojson::object& o, const char* key, const char* value) {
  o[key] = picojson::value(std::string(value));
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

// An array of numbers read by `convert` (to_double, to_low_bits...);
// elements of another kind are skipped. A missing or null key leaves `out`
// as it is; an array replaces its content.
template <typename Number, typename Convert>
void read_numbers(const picojson::object& o, const char* key, std::vector<Number>& out,
                  Convert convert) {
  auto it = o.find(key);
  if (it == o.end() || !it->second.is<picojson::array>()) return;
  out.clear();
  for (const picojson::value& item : it->second.get<picojson::array>()) {
    Number n{};
    if (convert(item, n)) out.push_back(n);
  }
}

template <typename Number>
void write_numbers(picojson::object& o, const char* key, const std::vector<Number>& values) {
  picojson::array list;
  list.reserve(values.size());
  for (Number value : values) {
    const double d = static_cast<double>(value);
    list.emplace_back(std::isfinite(d) ? d : 0.0);
  }
  o[key] = picojson::value(std::move(list));
}

// An object of texts, one map entry per member ("features", "users");
// members whose value is not a text are skipped. A missing or null key
// leaves `out` as it is; an object replaces its content.
inline void read(const picojson::object& o, const char* key,
                 std::map<std::string, std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->second.is<picojson::object>()) return;
  out.clear();
  for (const auto& member : it->second.get<picojson::object>())
    if (member.second.is<std::string>()) out[member.first] = member.second.get<std::string>();
}

// Writes every entry; with `skip_empty` the entries whose value is empty
// are left out.
inline void write(picojson::object& o, const char* key,
                  const std::map<std::string, std::string>& values, bool skip_empty = false) {
  picojson::object members;
  for (const auto& entry : values)
    if (!skip_empty || !entry.second.empty()) members[entry.first] = picojson::value(entry.second);
  o[key] = picojson::value(std::move(members));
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

// The two visitors a record's describe is walked with, so that a record
// names each of its keys once:
//
//   template <typename Self, typename V>
//   static void describe(Self& self, V&& v) {
//     v.field("challenge", self._challenge);
//     v.field_if_set("e-mail", self.email);      // left out when empty
//     v.field_when(self.reset == 0, "old", self.old);  // written only then
//     v.records("songs", self.songs);            // an array of records
//     v.numbers("ips", self.ips, to_low_bits<std::uint32_t>);
//     v.object("song", [&self](auto&& song) { song.field("title", self.title); });
//   }
//   void x::params_from_json(const object& p) { ...; describe(*this, json_fields::reader(p)); }
//   void x::params_to_json(object& p) const  { ...; describe(*this, json_fields::writer(p)); }
//
// Self is the record for the reader and the const record for the writer.
// A key that travels one way only says so: read_only (read, never written)
// and write_only (written, never read), each with a comment on why.
class reader {
 public:
  explicit reader(const picojson::object& o) : _o(o) {}

  template <typename T>
  void field(const char* key, T& out) {
    read(_o, key, out);
  }
  template <typename T>
  void field_if_set(const char* key, T& out) {
    read(_o, key, out);
  }
  template <typename Record>
  void records(const char* key, std::vector<Record>& out) {
    read_records(_o, key, out);
  }
  template <typename Number, typename Convert>
  void numbers(const char* key, std::vector<Number>& out, Convert convert) {
    read_numbers(_o, key, out, convert);
  }
  template <typename T>
  void field_when(bool, const char* key, T& out) {
    read(_o, key, out);
  }
  void field_skipping_empty(const char* key, std::map<std::string, std::string>& out) {
    read(_o, key, out);
  }
  // A value written through `convert` (a rounding); read as it comes.
  template <typename T, typename Convert>
  void field_converted(const char* key, T& out, Convert) {
    read(_o, key, out);
  }
  // A nested object whose keys `describe` names with the visitor it is
  // given; a missing object leaves every field as it is.
  template <typename Describe>
  void object(const char* key, Describe describe) {
    picojson::object nested;
    read(_o, key, nested);
    describe(reader(nested));
  }
  template <typename Describe>
  void object_when(bool, const char* key, Describe describe) {
    object(key, describe);
  }
  // An object of objects, one map entry per member, each described by
  // `describe(visitor, entry)`; members that are no objects are skipped.
  template <typename Map, typename Describe>
  void object_map(const char* key, Map& out, Describe describe) {
    picojson::object members;
    read(_o, key, members);
    for (const auto& member : members)
      if (member.second.is<picojson::object>())
        describe(reader(member.second.get<picojson::object>()), out[member.first]);
  }
  // A value `parse` makes of the key's JSON value (null when the key is
  // missing), which decides what a missing or malformed value means;
  // written as it is.
  template <typename T, typename Parse>
  void field_parsed(const char* key, T& out, Parse parse) {
    auto it = _o.find(key);
    out = parse(it == _o.end() ? nullptr : &it->second);
  }
  // An object of texts whose values belong to one member of the entries
  // of `out`, by key: out[key].*member. Written without the empty texts.
  template <typename Map, typename Member>
  void map_member(const char* key, Map& out, Member member) {
    std::map<std::string, std::string> texts;
    read(_o, key, texts);
    for (const auto& text : texts) out[text.first].*member = text.second;
  }
  // One of two keys, as the record's state chooses before reading and
  // before writing: `first` when `use_first`, else `second`.
  template <typename A, typename B>
  void either(bool use_first, const char* first, A& a, const char* second, B& b) {
    if (use_first)
      read(_o, first, a);
    else
      read(_o, second, b);
  }
  template <typename T>
  void read_only(const char* key, T& out) {
    read(_o, key, out);
  }
  template <typename T>
  void write_only(const char*, const T&) {}
  template <typename T>
  void write_only_if_set(const char*, const T&) {}

 private:
  const picojson::object& _o;
};

class writer {
 public:
  explicit writer(picojson::object& o) : _o(o) {}

  template <typename T>
  void field(const char* key, const T& value) {
    write(_o, key, value);
  }
  void field_if_set(const char* key, const std::string& value) { write_if_set(_o, key, value); }
  void field_if_set(const char* key, int value) { write_if_set(_o, key, value); }
  // A list or map, left out when it is empty.
  template <typename Container>
  void field_if_set(const char* key, const Container& values) {
    if (!values.empty()) write(_o, key, values);
  }
  template <typename Record>
  void records(const char* key, const std::vector<Record>& records) {
    write_records(_o, key, records);
  }
  template <typename Number, typename Convert>
  void numbers(const char* key, const std::vector<Number>& values, Convert) {
    write_numbers(_o, key, values);
  }
  // Written only when `write_it`; always read.
  template <typename T>
  void field_when(bool write_it, const char* key, const T& value) {
    if (write_it) write(_o, key, value);
  }
  // The map's entries with an empty value are left out.
  void field_skipping_empty(const char* key, const std::map<std::string, std::string>& values) {
    write(_o, key, values, true);
  }
  template <typename T, typename Convert>
  void field_converted(const char* key, const T& value, Convert convert) {
    write(_o, key, convert(value));
  }
  template <typename Describe>
  void object(const char* key, Describe describe) {
    picojson::object nested;
    describe(writer(nested));
    write(_o, key, nested);
  }
  // Written only when `write_it`; always read.
  template <typename Describe>
  void object_when(bool write_it, const char* key, Describe describe) {
    if (write_it) object(key, describe);
  }
  template <typename Map, typename Describe>
  void object_map(const char* key, const Map& values, Describe describe) {
    picojson::object members;
    for (const auto& entry : values) {
      picojson::object fields;
      describe(writer(fields), entry.second);
      members[entry.first] = picojson::value(std::move(fields));
    }
    write(_o, key, members);
  }
  template <typename T, typename Parse>
  void field_parsed(const char* key, const T& value, Parse) {
    write(_o, key, value);
  }
  template <typename Map, typename Member>
  void map_member(const char* key, const Map& values, Member member) {
    std::map<std::string, std::string> texts;
    for (const auto& entry : values) texts[entry.first] = entry.second.*member;
    write(_o, key, texts, true);
  }
  template <typename A, typename B>
  void either(bool use_first, const char* first, const A& a, const char* second, const B& b) {
    if (use_first)
      write(_o, first, a);
    else
      write(_o, second, b);
  }
  template <typename T>
  void read_only(const char*, const T&) {}
  template <typename T>
  void write_only(const char* key, const T& value) {
    write(_o, key, value);
  }
  template <typename T>
  void write_only_if_set(const char* key, const T& value) {
    field_if_set(key, value);
  }

 private:
  picojson::object& _o;
};

}  // namespace json_fields
}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_JSON_FIELDS_H_
