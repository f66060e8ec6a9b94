// core2::json_response_registry: which response class reads a reply, by
// the reply's "id" (each method's type id).
//
// The reply classes are listed in json_response_registry.cpp, so that a
// static link keeps every one of them; `add` registers further ones (tests).
//
// Threads: `add` only before other threads use the registry; `create`
// from any thread.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_

#include <memory>

#include "communication/json_response.h"

namespace core2 {

class json_response_registry {
 public:
  using creator = std::unique_ptr<json_response> (*)();

  // Registers `make` for type id `id`; true (for static initialisers).
  static bool add(int id, creator make);
  // A new response of the class registered for `id`, or null.
  static std::unique_ptr<json_response> create(int id);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
