// The device login and the start-up requests of a trusted device.
//
// A device earns the web service's trust once: the login request (id 1)
// brings a user id and a challenge; on_login stores the id (user_id and
// store_id, persisted; the challenge in memory only), marks the core
// logged in and answers the challenge on a one-shot thread
// (answer_login_challenge: id 2 with the seeded MurmurHash2 of the
// challenge). on_login_challenge takes the answer "trusted": is_trusted
// becomes "true" and the library is registered with the service
// (post_library_registration, core_facade/library_registration.h, reached through
// the account_listener the core facade hands in). Any other status changes
// nothing.
//
// Threads: the handlers run on the communication workers; the challenge
// thread is owned here: a new login reply joins the previous thread before
// it starts the next, and stop_login_challenge (at shut-down) joins it.
#ifndef HARMOVANTA_CORE2_ACCOUNT_DEVICE_LOGIN_H_
#define HARMOVANTA_CORE2_ACCOUNT_DEVICE_LOGIN_H_

namespace core2 {

class json_response;
class json_error;

// Completion of the device login (id 1).
void on_login(json_response* response, json_error* error, bool& keep);
// Body of the one-shot challenge thread: posts the challenge answer.
void answer_login_challenge();
// Completion of the challenge answer (id 2).
void on_login_challenge(json_response* response, json_error* error, bool& keep);
// Joins the challenge thread, if any.
void stop_login_challenge();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_DEVICE_LOGIN_H_
