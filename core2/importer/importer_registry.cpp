#include "importer/importer_registry.h"

#include <map>
#include <utility>

#include "importer/device_importer.h"
#include "importer/directory_importer.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

struct registry_state {
  registry_state() {
    creators.emplace(iidDevice, [] { return std::unique_ptr<importer>(new device_importer); });
    creators.emplace(iidDirectory,
                     [] { return std::unique_ptr<importer>(new directory_importer); });
  }
  mutex lock;
  std::map<importer_id_t, importer_registry::creator> creators GUARDED_BY(lock);
};

// Built on first use, so registrations from other units' static objects
// find it whatever the order of static initialisation. The two importers of
// this library are registered here, where the linker cannot leave them out.
registry_state& state() {
  static registry_state s;
  return s;
}

}  // namespace

bool importer_registry::add(importer_id_t id, creator make) {
  registry_state& s = state();
  mutex_guard hold(s.lock);
  return s.creators.emplace(id, std::move(make)).second;
}

std::unique_ptr<importer> importer_registry::create(importer_id_t id) {
  creator make;
  {
    registry_state& s = state();
    mutex_guard hold(s.lock);
    auto it = s.creators.find(id);
    if (it == s.creators.end()) return nullptr;
    make = it->second;
  }
  return make();
}

}  // namespace core2
