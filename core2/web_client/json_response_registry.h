// core2::json_response_registry: which response class reads a reply, by
// the reply's "id" (each method's type id).
//
// The registry starts empty. register_json_responses (json_responses.h)
// fills it with the classes of the 25 methods by an explicit call: static
// initialisers in the response files would be dropped by a static link
// when nothing else names their object files. The reply reading makes that
// call before its first look-up; `add` registers further classes (tests).
//
// Threads: every member may be called from any thread; one lock guards the
// table and is never held while a response is made.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_

#include <memory>

#include "web_client/json_response.h"

namespace core2 {

class json_response_registry {
 public:
  using creator = std::unique_ptr<json_response> (*)();

  // Registers `make` for type id `id`, in place of what was registered.
  static void add(int id, creator make);
  // Registers `make` for `id` unless a class is registered for it already.
  static void add_if_absent(int id, creator make);
  // A new response of the class registered for `id`, or null.
  static std::unique_ptr<json_response> create(int id);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
