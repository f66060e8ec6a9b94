#include "orm/write_mutex.h"

#include <mutex>

#include "utils/assertion.h"

namespace orm {
namespace {

// Never destroyed: worker threads may still commit while statics are torn
// down at exit.
std::recursive_mutex& the_mutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

thread_local int t_depth = 0;

}  // namespace

void write_mutex::lock() {
  the_mutex().lock();
  ++t_depth;
}

void write_mutex::unlock() {
  HV_ASSERT(t_depth > 0);
  --t_depth;
  the_mutex().unlock();
}

int write_mutex::depth() { return t_depth; }

}  // namespace orm
