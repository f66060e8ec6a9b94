/*
 * Holds one process-wide atomic flag, created on first use, so readers and writers need no lock.
 */
#include "json_rpc/login_state.h"

#include <atomic>

namespace core2 {
namespace {

std::atomic<bool>& logged_in() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

bool is_device_logged_in() { return logged_in().load(); }

void set_device_logged_in(bool logged_in_now) { logged_in().store(logged_in_now); }

}  // namespace core2
