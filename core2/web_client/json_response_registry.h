// core2::json_response_registry: which response class reads a reply, by
// the reply's "id" (each method's type id).
//
// The registry starts empty. Each library of web service features
// registers its own reply classes, with the method each answers, by a call
// the core facade makes when it is made (static initialisers in the
// response files would be dropped by a static link when nothing else names
// their object files). The web client knows no feature: a reply whose id
// nobody registered is logged and read as no reply. `add` registers
// further classes (tests).
//
// Threads: every member may be called from any thread; one lock guards the
// table and is never held while a response is made.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_REGISTRY_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_REGISTRY_H_

#include <memory>

#include "web_client/json_response.h"

namespace core2 {

class json_response_registry {
 public:
  using creator = std::unique_ptr<json_response> (*)();

  // Registers `make` for type id `id`, in place of what was registered.
  static void add(int id, creator make);
  // Registers `make` for `id` unless a class is registered for it already,
  // and names `method` (a string literal) as the method whose requests a
  // reply of that id answers.
  static void add_if_absent(int id, creator make, const char* method);
  // A new response of the class registered for `id`, or null.
  static std::unique_ptr<json_response> create(int id);
  // The method a reply of type id `id` answers, or null when no feature
  // registered `id`.
  static const char* method_of(int id);

  // Registers response class T (default-constructible, with a `type_id`)
  // for the replies to `method`, unless a class is registered already.
  template <typename T>
  static void add_reply(const char* method) {
    add_if_absent(T::type_id, &make<T>, method);
  }

 private:
  template <typename T>
  static std::unique_ptr<json_response> make() {
    return std::make_unique<T>();
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_JSON_RESPONSE_REGISTRY_H_
