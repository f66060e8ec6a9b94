#include "utils/core_status.h"

#include <deque>

#include <boost/signals2/signal.hpp>

#include "utils/log.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

struct status_state {
  mutex lock;
  std::uint32_t mask GUARDED_BY(lock) = 0;
  // Changes not signalled yet, oldest first, and whether a thread is
  // signalling them now.
  std::deque<std::uint32_t> unsignalled GUARDED_BY(lock);
  bool signalling GUARDED_BY(lock) = false;
  boost::signals2::signal<void(int)> changed;
};

// Built on first use, so a status change made while other statics are still
// being constructed finds it ready.
status_state& state() {
  static status_state instance;
  return instance;
}

const char* yes_no(std::uint32_t mask, std::uint32_t bit) { return (mask & bit) ? "yes" : "no"; }

}  // namespace

void core_status::set(std::uint32_t bits, bool on) { change(bits, on, nullptr, 0); }

void core_status::set_in_order(std::uint32_t bits, bool on, order& in, std::uint64_t stamp) {
  change(bits, on, &in, stamp);
}

void core_status::change(std::uint32_t bits, bool on, order* in, std::uint64_t stamp) {
  status_state& s = state();
  {
    mutex_guard guard(s.lock);
    if (in != nullptr) {
      // A later decision was made first: this one is stale.
      if (stamp <= in->applied_) return;
      in->applied_ = stamp;
    }
    const std::uint32_t now = on ? (s.mask | bits) : (s.mask & ~bits);
    if (now == s.mask) return;
    s.mask = now;
    s.unsignalled.push_back(now);
    // One thread signals at a time, so the slots see the changes in their
    // order: a change made meanwhile is signalled by that thread.
    if (s.signalling) return;
    s.signalling = true;
  }
  for (;;) {
    std::uint32_t now;
    {
      mutex_guard guard(s.lock);
      if (s.unsignalled.empty()) {
        s.signalling = false;
        return;
      }
      now = s.unsignalled.front();
      s.unsignalled.pop_front();
    }
    // No lock held: a slot may read the status or change it.
    s.changed(static_cast<int>(now));
    write_log(">>>>> STATUS CHANGED <<<<<");
    write_log("importing: %s", yes_no(now, importing));
    write_log("artwork downloading: %s", yes_no(now, artwork_downloading));
    write_log("fingerprinting: %s", yes_no(now, fingerprinting));
    write_log("synchronizing: %s", yes_no(now, synchronizing));
    write_log("uploading: %s", yes_no(now, uploading));
    write_log("feeding db: %s", yes_no(now, feeding_db));
  }
}

std::uint32_t core_status::get() {
  status_state& s = state();
  mutex_guard guard(s.lock);
  return s.mask;
}

boost::signals2::connection core_status::connect(const slot_type& slot) {
  return state().changed.connect(slot);
}

}  // namespace core2
