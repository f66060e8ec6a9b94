// core2::importer_registry: creates importers by kind.
//
// Each importer kind registers a creator once, usually from a static
// object in its own unit before main runs:
//
//   const bool registered = importer_registry::add(
//       iidDirectory, [] { return std::unique_ptr<importer>(new directory_importer); });
//
// A registration never replaces the creator of a kind already registered.
//
// Threads: add and create may be called from any thread; the map has its
// own lock, which is not held while a creator runs.
#ifndef HARMOVANTA_CORE2_IMPORTER_IMPORTER_REGISTRY_H_
#define HARMOVANTA_CORE2_IMPORTER_IMPORTER_REGISTRY_H_

#include <functional>
#include <memory>

#include "importer/importer.h"

namespace core2 {

class importer_registry {
 public:
  using creator = std::function<std::unique_ptr<importer>()>;

  // Registers `make` for `id` unless a creator is registered for it; true
  // when it was registered.
  static bool add(importer_id_t id, creator make);
  // A new importer of kind `id`, or null when no creator is registered.
  static std::unique_ptr<importer> create(importer_id_t id);

  importer_registry() = delete;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_IMPORTER_REGISTRY_H_
