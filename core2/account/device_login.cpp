/*
 * Takes a device from its first login reply to the trusted state. on_login stores the ids and the
 * challenge in the settings and starts a thread; answer_login_challenge reads the challenge back,
 * hashes it and posts the answer; on_login_challenge records the trust and has the library
 * registered. The thread sits in one shared holder, which on_login refills and
 * stop_login_challenge empties.
 */
#include "account/device_login.h"

#include <mutex>
#include <thread>

#include "account/account_listener.h"
#include "account/login_request.h"
#include "core/database_id.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "json_rpc/login_state.h"
#include "json_rpc/reassign_command.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "utils/murmur_hash.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

// The challenge answer's thread; joined by the next login reply, at
// shut-down, or at the latest at exit.
struct challenge_thread {
  std::mutex lock;
  std::thread thread;  // guarded by lock

  // Destroying a std::thread that is still joinable ends the program, so a thread left in the
  // holder is joined here.
  ~challenge_thread() {
    if (thread.joinable()) thread.join();
  }
  // Moves the thread out under the lock, so the caller can join it without holding the lock. When
  // the holder is empty the result is not joinable, which is why callers test it first.
  std::thread take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::move(thread);
  }
};

challenge_thread& the_challenge_thread() {
  static challenge_thread holder;
  return holder;
}

}  // namespace

void on_login(json_response* response, json_error* error, bool& /*keep*/) {
  if (response != nullptr) {
    auto* login = dynamic_cast<login_response*>(response);
    settings_store& settings = settings_store::instance();
    settings.set_string(settings_keys::user_id, response->user_id(), true);
    // Has to be stored before the thread starts, because answer_login_challenge reads it from the
    // settings. A reply of another class stores an empty challenge and gets no answer.
    settings.set_string(settings_keys::challenge, login ? login->challenge() : "", false);
    settings.set_string(settings_keys::store_id, response->user_id(), true);
    set_device_logged_in(true);
    if (login == nullptr || login->challenge().empty()) return;
    // A second login reply may come while the first answer's thread object
    // still holds its (finished) thread: it is joined before the next one
    // takes its place.
    challenge_thread& holder = the_challenge_thread();
    std::thread previous = holder.take();
    if (previous.joinable()) previous.join();
    std::lock_guard<std::mutex> guard(holder.lock);
    holder.thread = std::thread(&answer_login_challenge);
  } else if (error != nullptr) {
    write_error_log("login: message = %s", log_text(error->message()).c_str());
  } else {
    write_error_log("login internal error");
  }
}

void answer_login_challenge() {
  const std::string challenge = settings_store::instance().get_string(settings_keys::challenge);
  auto* request = new login_challenge_request(&on_login_challenge, &on_reassign);
  request->set_debug(1);
  request->set_response(web_service_hash(challenge));
  communication_manager::instance().post(request);
}

void stop_login_challenge() {
  std::thread previous = the_challenge_thread().take();
  if (previous.joinable()) previous.join();
}

void on_login_challenge(json_response* response, json_error* error, bool& /*keep*/) {
  if (response != nullptr) {
    auto* answer = dynamic_cast<login_challenge_response*>(response);
    // An untrusted answer leaves the stored is_trusted as it was; it is not set to false.
    if (answer == nullptr || !answer->trusted()) return;
    settings_store::instance().set_bool(settings_keys::is_trusted, true, true);
    // Without a listener the trust is still stored, but no library registration is posted from
    // here.
    if (account_listener* l = account_listener::slot().get("post_library_registration"))
      l->post_library_registration(database_or_default(response->tag()));
  } else if (error != nullptr) {
    write_error_log("login_challenge: message = %s", log_text(error->message()).c_str());
  } else {
    write_error_log("login_challenge internal error");
  }
}

}  // namespace core2
