// core2::json_response_registry: which response class reads the reply of
// each JSON-RPC method, by the method's type id (the reply's "id").
//
// Each response's source file registers its class from a static
// initialiser:
//
//   const bool registered = json_response_registry::add(5, [] {
//     return std::unique_ptr<json_response>(new get_mood_map_response);
//   });
//
// Threads: filled by static initialisers before main, only read afterwards.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_

#include <memory>

#include "communication/json_response.h"

namespace core2 {

class json_response_registry {
 public:
  using creator = std::unique_ptr<json_response> (*)();

  // Registers `make` for `id`; a second registration of an id is a
  // programming error. Returns true, for use in static initialisers.
  static bool add(int id, creator make);
  // A new response of the class registered for `id`; null when none is.
  static std::unique_ptr<json_response> create(int id);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSE_REGISTRY_H_
