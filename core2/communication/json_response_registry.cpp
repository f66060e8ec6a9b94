#include "communication/json_response_registry.h"

#include <map>

#include "utils/assertion.h"

namespace core2 {
namespace {

std::map<int, json_response_registry::creator>& creators() {
  static std::map<int, json_response_registry::creator> map;
  return map;
}

}  // namespace

bool json_response_registry::add(int id, creator make) {
  HV_ASSERT(make != nullptr);
  const bool added = creators().emplace(id, make).second;
  HV_ASSERT(added);
  return true;
}

std::unique_ptr<json_response> json_response_registry::create(int id) {
  auto it = creators().find(id);
  if (it == creators().end()) return nullptr;
  return it->second();
}

}  // namespace core2
