// core2::json_error: the "error" object of a JSON-RPC reply: "code",
// "message" and a "data" object that may hold a "url".
//
// An error is built on the worker that ran the request, handed to the
// request's completion there and deleted after it; handlers copy what they
// need.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_JSON_ERROR_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_JSON_ERROR_H_

#include <string>

#include "web_client/json_base.h"

namespace core2 {

class json_error : public json_base {
 public:
  // Also reads the reply's "error" object through error_from_json.
  void from_json(const picojson::object& o) override;
  // Also writes "error", filled by error_to_json.
  void to_json(picojson::object& o) const override;

  // Reads "code", "message" and "data"; a non-empty data object goes on to
  // data_from_json.
  virtual void error_from_json(const picojson::object& error);
  virtual void error_to_json(picojson::object& error) const;
  // Reads "url".
  virtual void data_from_json(const picojson::object& data);
  virtual void data_to_json(picojson::object& data) const;

  int code() const { return _code; }
  void set_code(int code) { _code = code; }
  const std::string& message() const { return _message; }
  const std::string& url() const { return _url; }

 private:
  int _code = 0;
  std::string _message;
  std::string _url;
  picojson::object _error;
  picojson::object _data;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_JSON_ERROR_H_
