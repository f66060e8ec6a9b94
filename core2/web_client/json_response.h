// core2::json_response: the typed result of a JSON-RPC call, read from the
// reply's "result" object. Each method's response class derives from it and
// reads its own keys in result_from_json.
//
// A response is built on the worker that ran the request and handed to the
// request's completion there; a handler that keeps it takes it over.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_H_

#include <string>
#include <vector>

#include "web_client/json_base.h"

namespace core2 {

// A song whose server ids changed: "oldId", "uploadId", "newId".
struct reassign_entry {
  std::string old_id;
  std::string upload_id;
  std::string new_id;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class json_response : public json_base {
 public:
  // Also reads the reply's "result" object through result_from_json.
  void from_json(const picojson::object& o) override;
  // Also writes "result", filled by result_to_json.
  void to_json(picojson::object& o) const override;

  // Reads "userId" and "reassign" from the result object.
  virtual void result_from_json(const picojson::object& result);
  virtual void result_to_json(picojson::object& result) const;

  // Whether every id of the web service the reply carries has the
  // service's form (web_client/service_id.h): here the userId and the
  // reassign entries, in a response class its own ids too (its override
  // calls this one). A reply that fails is no usable reply: nothing of it
  // is taken.
  virtual bool ids_well_formed() const;

  const std::string& user_id() const { return _user_id; }
  const std::vector<reassign_entry>& reassign() const { return _reassign; }
  // Moves the reassign entries out; the list is empty afterwards.
  std::vector<reassign_entry> take_reassign() { return std::move(_reassign); }
  // The tag of the request this answers.
  int tag() const { return _tag; }
  void set_tag(int tag) { _tag = tag; }
  // The reply's "result" object as it came.
  const picojson::object& result() const { return _result; }

 private:
  // Names each key of the result's common part once.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);

  std::string _user_id;
  std::vector<reassign_entry> _reassign;
  int _tag = 0;
  picojson::object _result;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_H_
