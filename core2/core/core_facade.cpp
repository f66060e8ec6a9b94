/*
 * Shares one mutex-guarded login flag across the whole process.
 */
#include "core/core_facade.h"

namespace core2 {

core_facade& core_facade::instance() {
  static core_facade facade;
  return facade;
}

bool core_facade::is_logged_in() {
  std::lock_guard<std::mutex> hold(_lock);
  // Copied before the lock releases; callers may hold a stale answer.
  return _logged_in;
}

void core_facade::set_logged_in(bool logged_in) {
  std::lock_guard<std::mutex> hold(_lock);
  _logged_in = logged_in;
}

}  // namespace core2
