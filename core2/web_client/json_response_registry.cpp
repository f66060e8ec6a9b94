/*
 * Looks up creators and method names by type id in two maps of one process-wide table.
 */
#include "web_client/json_response_registry.h"

#include <map>

#include "utils/mutex.h"

namespace core2 {
namespace {

struct table {
  mutex lock;
  std::map<int, json_response_registry::creator> creators GUARDED_BY(lock);
  std::map<int, const char*> methods GUARDED_BY(lock);
};

table& registry() {
  // Built on first use, so registration works even from static initialisers.
  static table t;
  return t;
}

}  // namespace

void json_response_registry::add(int id, creator make) {
  table& t = registry();
  mutex_guard guard(t.lock);
  t.creators[id] = make;
}

void json_response_registry::add_if_absent(int id, creator make, const char* method) {
  table& t = registry();
  mutex_guard guard(t.lock);
  // The maps fill independently: after add(7, f), add_if_absent(7, g, "m") keeps f yet records
  // "m".
  t.creators.emplace(id, make);
  if (method != nullptr) t.methods.emplace(id, method);
}

const char* json_response_registry::method_of(int id) {
  table& t = registry();
  mutex_guard guard(t.lock);
  auto it = t.methods.find(id);
  return it != t.methods.end() ? it->second : nullptr;
}

std::unique_ptr<json_response> json_response_registry::create(int id) {
  creator make = nullptr;
  {
    table& t = registry();
    mutex_guard guard(t.lock);
    auto it = t.creators.find(id);
    if (it != t.creators.end()) make = it->second;
  }
  // Called after the lock is released, so a creator may itself use the registry.
  return make != nullptr ? make() : nullptr;
}

}  // namespace core2
