// core2::web_service_listener: what the JSON-RPC calls tell the services
// above them about the web service itself: it no longer knows this device
// (error 1001), so the account's data on the device are forgotten and the
// device logs in anew, or asks again with the device it has
// (relogin_backoff.h); and the connection came back after a failed
// transfer.
//
// The core facade hands its listener in (slot().set) before the core
// starts and takes it back at exit; until then a call logs and does
// nothing (a 1001 then forgets nothing).
//
// Threads: called on a communication worker, with no lock held.
#ifndef HARMOVANTA_CORE2_JSON_RPC_WEB_SERVICE_LISTENER_H_
#define HARMOVANTA_CORE2_JSON_RPC_WEB_SERVICE_LISTENER_H_

#include "utils/listener_slot.h"

namespace core2 {

class web_service_listener {
 public:
  virtual ~web_service_listener() = default;
  // Forgets the account's data on this device after the web service
  // forgot the device. False when nothing was forgotten; the device then
  // neither logs in anew nor tells the user.
  virtual bool forget_account() = 0;
  // Sends the device login of a device the web service does not know (any
  // more); its trusted answer registers the library again.
  virtual void start_device_login() = 0;
  // The device the web service trusted after a 1001 and then called
  // unknown again asks once more under the same id: a trusted device
  // registers its library again, one not trusted yet answers its
  // challenge again (relogin_backoff.h).
  virtual void resume_device() = 0;
  // The first usable reply after a failed transfer to the JSON-RPC
  // endpoint.
  virtual void connection_restored() = 0;

  static listener_slot<web_service_listener>& slot() {
    return process_wide_slot<web_service_listener>();
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_WEB_SERVICE_LISTENER_H_
