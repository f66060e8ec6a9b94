// core2::relogin_backoff: what the client does once the web service says
// it no longer knows this device (error 1001), paced so that a service
// that answers 1001 to everything is not stormed with logins, library
// registrations and new devices.
//
// A storm begins with a 1001 for the device the client holds, and ends
// with the first answer other than 1001 to a call of the device it holds
// then (its trust exchange, "login", does not count). Within one storm:
//   - the first 1001 forgets the device's account data at once
//     (web_service_listener::forget_account; the user hears of it through
//     signed_out_notice when an account was logged in) and then logs the
//     device in anew (start_device_login): the storm's one new device;
//   - a 1001 for that new device means the service is failing rather than
//     that it lost track of the device again: one more device would not
//     mend it, only add one at every round. The device is kept and asks
//     again with the same id (resume_device: a trusted device registers
//     its library again, one not trusted yet answers its challenge again);
//   - a 1001 that answers the device login itself (no device is held:
//     the one forgotten is gone, no new one came) means the login failed:
//     it is tried again after the current wait, as any failed step;
//   - a 1001 for an older device, or one that comes while the next step
//     is under way, changes nothing.
// Every step waits first: the first of the run not at all (a service that
// lost the device once sees it back at once), then 10 s, doubled at each
// step up to 10 minutes, for the rest of the run. While a step waits the
// device counts as logged out, so nothing new is posted for it.
//
// The program waits on the steady clock; tests hand in a backoff_waiter of
// their own (set_waiter) before the first 1001, so that they never sleep.
//
// Threads: void_device and answered are called on the communication
// workers, with no lock held. A step that waits runs on a thread of the
// back-off's own, one at a time; stop (at shut-down) cuts the wait short
// and joins it, and after it no step runs.
#ifndef HARMOVANTA_CORE2_JSON_RPC_RELOGIN_BACKOFF_H_
#define HARMOVANTA_CORE2_JSON_RPC_RELOGIN_BACKOFF_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "utils/mutex.h"
#include "web_client/backoff_waiter.h"

namespace core2 {

class relogin_backoff {
 public:
  static constexpr std::chrono::milliseconds first_delay{10000};
  static constexpr std::chrono::milliseconds max_delay{600000};

  static relogin_backoff& instance();

  relogin_backoff();
  ~relogin_backoff();

  relogin_backoff(const relogin_backoff&) = delete;
  relogin_backoff& operator=(const relogin_backoff&) = delete;

  // Replaces what paces the steps (tests).
  void set_waiter(std::unique_ptr<backoff_waiter> waiter) EXCLUDES(_lock);
  // An error 1001 answered a call sent with `sent_user_id` (empty for the
  // device login, which names no device).
  void void_device(const std::string& sent_user_id) EXCLUDES(_lock);
  // An answer other than 1001 to a call of `method` sent with
  // `sent_user_id`.
  void answered(const std::string& sent_user_id, const std::string& method) EXCLUDES(_lock);
  // Whether a storm is under way (tests).
  bool in_storm() const { return _storm.load(); }
  // Cuts a waiting step short without running it and joins its thread;
  // later 1001s change nothing. Later calls return at once.
  void stop() EXCLUDES(_lock);

 private:
  // Runs `step` after `delay`: at once on this thread when it is zero,
  // else on the back-off's thread. Clears _busy when the wait is over,
  // before the step runs.
  void run_after(std::chrono::milliseconds delay, std::function<void()> step) EXCLUDES(_lock);
  void step_done() EXCLUDES(_lock);
  // The wait before the next step; the one after it doubles.
  std::chrono::milliseconds take_delay() EXCLUDES(_lock);

  mutex _lock;
  std::shared_ptr<backoff_waiter> _waiter GUARDED_BY(_lock);
  std::thread _thread GUARDED_BY(_lock);
  bool _stopped GUARDED_BY(_lock) = false;
  // A 1001 is being handled or its step waits: later ones change nothing.
  // Cleared before the step runs.
  bool _busy GUARDED_BY(_lock) = false;
  // The device whose 1001 began the storm.
  std::string _storm_origin GUARDED_BY(_lock);
  std::chrono::milliseconds _next_delay GUARDED_BY(_lock){0};
  // Read without the lock by `answered`, the common case.
  std::atomic<bool> _storm{false};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_RELOGIN_BACKOFF_H_
