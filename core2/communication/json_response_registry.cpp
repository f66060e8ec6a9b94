#include "communication/json_response_registry.h"

#include <map>

#include "communication/get_mood_map_request.h"
#include "communication/song_recognize_response.h"
#include "communication/upload_listens_request.h"

namespace core2 {
namespace {

template <typename T>
std::unique_ptr<json_response> make() {
  return std::unique_ptr<json_response>(new T);
}

// Every reply class by type id. The table lives with the registry so that a
// static link cannot drop a class that nothing else names.
std::map<int, json_response_registry::creator>& creators() {
  static std::map<int, json_response_registry::creator> map = {
      {get_mood_map_request::type_id, &make<get_mood_map_response>},
      {song_recognize_response::type_id, &make<song_recognize_response>},
      {upload_listens_response::type_id, &make<upload_listens_response>},
  };
  return map;
}

}  // namespace

bool json_response_registry::add(int id, creator make) {
  creators()[id] = make;
  return true;
}

std::unique_ptr<json_response> json_response_registry::create(int id) {
  auto it = creators().find(id);
  if (it == creators().end()) return nullptr;
  return it->second();
}

}  // namespace core2
