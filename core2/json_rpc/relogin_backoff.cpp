#include "json_rpc/relogin_backoff.h"

#include <algorithm>
#include <utility>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "json_rpc/login_state.h"
#include "json_rpc/signed_out_notice.h"
#include "json_rpc/web_service_listener.h"
#include "utils/log.h"

namespace core2 {

constexpr std::chrono::milliseconds relogin_backoff::first_delay;
constexpr std::chrono::milliseconds relogin_backoff::max_delay;

relogin_backoff& relogin_backoff::instance() {
  static relogin_backoff backoff;
  return backoff;
}

relogin_backoff::relogin_backoff() : _waiter(std::make_shared<steady_backoff_waiter>()) {}

relogin_backoff::~relogin_backoff() { stop(); }

void relogin_backoff::set_waiter(std::unique_ptr<backoff_waiter> waiter) {
  mutex_guard guard(_lock);
  _waiter = std::move(waiter);
}

void relogin_backoff::void_device(const std::string& sent_user_id) {
  {
    mutex_guard guard(_lock);
    if (_stopped) return;
    if (_busy) {
      write_log("relogin_backoff: error 1001 while the last one is handled: nothing more");
      return;
    }
    _busy = true;
  }
  // Read once the handling is this call's: a 1001 handled before it has
  // forgotten or renewed the id.
  settings_store& settings = settings_store::instance();
  const std::string current = settings.get_string(settings_keys::user_id);
  if (current.empty() && sent_user_id.empty()) {
    // The device login itself met the 1001: no device is held to forget,
    // and the login is the step that failed. It is tried again after the
    // current delay, as any failed step.
    web_service_listener* l = web_service_listener::slot().get("start_device_login");
    if (l == nullptr) {
      step_done();
      return;
    }
    const std::chrono::milliseconds delay = take_delay();
    set_device_logged_in(false);
    write_log("relogin_backoff: error 1001 for the device login: it is tried again in %lld ms",
              static_cast<long long>(delay.count()));
    run_after(delay, [l] { l->start_device_login(); });
    return;
  }
  if (current.empty() || (!sent_user_id.empty() && sent_user_id != current)) {
    write_log("relogin_backoff: error 1001 for the former device id %s: already forgotten",
              sent_user_id.c_str());
    step_done();
    return;
  }
  web_service_listener* l = web_service_listener::slot().get("forget_account");
  if (l == nullptr) {
    step_done();
    return;
  }
  bool resume = false;
  std::chrono::milliseconds delay{0};
  {
    mutex_guard guard(_lock);
    // The device the storm's login made: the service trusted it and now
    // calls it unknown.
    resume = _storm.load() && current != _storm_origin;
    if (!resume) _storm_origin = current;
  }
  delay = take_delay();
  if (resume) {
    write_log(
        "relogin_backoff: error 1001 for %s, the device of this storm: it asks again in %lld ms",
        current.c_str(), static_cast<long long>(delay.count()));
    set_device_logged_in(false);
    run_after(delay, [l] { l->resume_device(); });
    return;
  }
  const bool signed_in = settings.get_bool(settings_keys::is_logged_account);
  const std::string account = settings.get_string(settings_keys::account);
  if (!l->forget_account()) {
    step_done();
    return;
  }
  _storm = true;
  set_device_logged_in(false);
  if (signed_in) signed_out_notice::notify(account);
  write_log("relogin_backoff: error 1001 for %s: forgotten; the device logs in anew in %lld ms",
            current.c_str(), static_cast<long long>(delay.count()));
  run_after(delay, [l] { l->start_device_login(); });
}

std::chrono::milliseconds relogin_backoff::take_delay() {
  mutex_guard guard(_lock);
  const std::chrono::milliseconds delay = _next_delay;
  _next_delay = std::min(std::max(_next_delay * 2, first_delay), max_delay);
  return delay;
}

void relogin_backoff::answered(const std::string& sent_user_id, const std::string& method) {
  if (!_storm.load() || sent_user_id.empty() || method == "login") return;
  if (sent_user_id != settings_store::instance().get_string(settings_keys::user_id)) return;
  if (_storm.exchange(false))
    write_log("relogin_backoff: the web service answers the device %s again", sent_user_id.c_str());
}

void relogin_backoff::run_after(std::chrono::milliseconds delay, std::function<void()> step) {
  // The handling ends before the step runs: the step's own calls may meet
  // the next 1001 before it returns.
  if (delay.count() == 0) {
    step_done();
    step();
    return;
  }
  std::thread finished;
  {
    mutex_guard guard(_lock);
    if (_stopped) {
      _busy = false;
      return;
    }
    // The thread of the step before has cleared _busy: it has ended, or
    // ends once its step has posted what it asks.
    finished = std::move(_thread);
    std::shared_ptr<backoff_waiter> waiter = _waiter;
    _thread = std::thread([this, waiter, delay, step = std::move(step)] {
      waiter->wait(delay);
      bool stopped = false;
      {
        mutex_guard hold(_lock);
        stopped = _stopped;
        _busy = false;
      }
      if (!stopped) step();
    });
  }
  if (finished.joinable()) finished.join();
}

void relogin_backoff::step_done() {
  mutex_guard guard(_lock);
  _busy = false;
}

void relogin_backoff::stop() {
  std::thread waiting;
  std::shared_ptr<backoff_waiter> waiter;
  {
    mutex_guard guard(_lock);
    _stopped = true;
    waiting = std::move(_thread);
    waiter = _waiter;
  }
  if (waiter) waiter->interrupt();
  if (waiting.joinable()) waiting.join();
}

}  // namespace core2
