// core2::json_base: the root of every JSON-RPC message (request, response,
// error): the protocol version "jsonrpc" and the message type "id".
//
// A message belongs to one thread at a time.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_JSON_BASE_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_JSON_BASE_H_

#include <string>

#include <picojson.h>

namespace core2 {

class json_base {
 public:
  json_base() = default;
  virtual ~json_base();

  // Reads the message's keys from `o`; keys that are missing or null leave
  // their fields as they are.
  virtual void from_json(const picojson::object& o);
  // Writes the message's keys into `o`.
  virtual void to_json(picojson::object& o) const;

  const std::string& jsonrpc() const { return _jsonrpc; }
  // The message type: each method's request and response share one.
  int id() const { return _id; }

 protected:
  void set_id(int id) { _id = id; }

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);

  std::string _jsonrpc = "2.0";
  int _id = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_JSON_BASE_H_
