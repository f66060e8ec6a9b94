#include "web_client/service_id.h"

#include <algorithm>

namespace core2 {

bool is_service_id(std::string_view id) {
  if (id.empty() || id.size() > kServiceIdMax) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool is_service_id_or_empty(std::string_view id) { return id.empty() || is_service_id(id); }

bool are_service_ids(const std::vector<std::string>& ids) {
  return std::all_of(ids.begin(), ids.end(),
                     [](const std::string& id) { return is_service_id(id); });
}

}  // namespace core2
