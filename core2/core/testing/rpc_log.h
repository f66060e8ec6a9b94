// Test helper: the JSON-RPC calls the stand-in web service received, in
// order, read from its request log.
//
//   for (const testing::rpc_call& call : testing::rpc_calls(*server_))
//     if (call.method == "upload_songs") ...
#ifndef HARMOVANTA_CORE2_CORE_TESTING_RPC_LOG_H_
#define HARMOVANTA_CORE2_CORE_TESTING_RPC_LOG_H_

#include <picojson.h>

#include <string>
#include <vector>

#include "utils/json_text.h"
#include "web_service.h"

namespace core2 {
namespace testing {

struct rpc_call {
  std::string method;
  int id = 0;
  picojson::object params;
};

// The calls to "/service.php" whose bodies are JSON-RPC objects.
inline std::vector<rpc_call> rpc_calls(const stand_in::web_service& service) {
  std::vector<rpc_call> calls;
  for (const stand_in::request_record& r : service.requests()) {
    if (r.path != "/service.php") continue;
    picojson::value v;
    if (!parse_json(r.body, v) || !v.is<picojson::object>()) continue;
    const picojson::object& o = v.get<picojson::object>();
    rpc_call call;
    auto method = o.find("method");
    if (method != o.end() && method->second.is<std::string>())
      call.method = method->second.get<std::string>();
    auto id = o.find("id");
    if (id != o.end() && id->second.is<double>())
      call.id = static_cast<int>(id->second.get<double>());
    auto params = o.find("params");
    if (params != o.end() && params->second.is<picojson::object>())
      call.params = params->second.get<picojson::object>();
    calls.push_back(std::move(call));
  }
  return calls;
}

// The calls of one method.
inline std::vector<rpc_call> rpc_calls(const stand_in::web_service& service,
                                       const std::string& method) {
  std::vector<rpc_call> out;
  for (rpc_call& call : rpc_calls(service))
    if (call.method == method) out.push_back(std::move(call));
  return out;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_RPC_LOG_H_
