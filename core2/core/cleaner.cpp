/*
 * Ignores the database id and gives the caller's sync blocker back before start returns.
 */
#include "core/cleaner.h"

#include "synchronization/synchronization_manager.h"

namespace core2 {

cleaner& cleaner::instance() {
  static cleaner the_cleaner;
  return the_cleaner;
}

void cleaner::start(int /*db_id*/) { synchronization_manager::instance().allow_sync(true); }

}  // namespace core2
