// Whether this device is logged in to the web service in this run: set by
// the device login's answer and the core facade's trusted start, cleared
// when the web service forgot the device and at shut-down; read by the
// importer and the uploads, which post nothing for a device that is not
// logged in. Not stored: every run starts logged out.
//
// Threads: both functions may be called from any thread.
#ifndef HARMOVANTA_CORE2_JSON_RPC_LOGIN_STATE_H_
#define HARMOVANTA_CORE2_JSON_RPC_LOGIN_STATE_H_

namespace core2 {

bool is_device_logged_in();
void set_device_logged_in(bool logged_in);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_LOGIN_STATE_H_
