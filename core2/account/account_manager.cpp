/*
 * Carries out the account operations as posted requests with matching reply handlers. An operation
 * connects the caller's completion to the signal for its kind of result, posts a request whose
 * handler is bound to this one instance, and returns. The handler sorts the outcome into response,
 * error or neither and fires the signal through complete(). Register and unregister replies also
 * change the device's state: settings, sync, the download list and, at logout, the main database.
 * The order of steps in those handlers matters, since some depend on settings or rows that earlier
 * ones wrote.
 */
#include "account/account_manager.h"

#include <utility>

#include <boost/bind/bind.hpp>

#include "account/account_requests.h"
#include "account/account_wipe.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/change_log_codes.h"
#include "dbschema/playlist_flags.h"
#include "json_rpc/reassign_command.h"
#include "orm/result.h"
#include "orm/transaction.h"
#include "p2p/p2p_manager.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "utils/murmur_hash.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

using namespace boost::placeholders;

constexpr int kSyncWithAndFrom = 3;
constexpr int kSyncDelaySeconds = 2;
// A devices request refused with this code also sets the only-device flag.
constexpr int kNoSuchDevices = 3002;

const char* const kSharing[] = {
    settings_keys::is_lastfm_scrobbling_enabled,
    settings_keys::is_lastfm_sharing_enabled,
    settings_keys::is_twitter_sharing_enabled,
    settings_keys::is_facebook_sharing_enabled,
};

// The wipe of a logout, in order; null: the playlists' song counts.
const char* const kForgetAccount[] = {
    "DELETE FROM playlist_songs WHERE pls_song_id IN "
    "(SELECT song_id FROM songs WHERE song_sp_id NOTNULL)",
    "DELETE FROM songs WHERE song_sp_id NOTNULL",
    "DELETE FROM sync_points",
    nullptr,
    // Only the playlists that came from other devices: the user's own
    // ones (uploaded, flag 8) stay, empty or not.
    "DELETE FROM playlists WHERE playlist_song_count = 0 AND playlist_flags "
    "& " HV_SQL_PLAYLIST_DELETE_EMPTY_AT_LOGOUT " = " HV_SQL_PLAYLIST_DELETE_EMPTY_AT_LOGOUT,
    "DELETE FROM object_flags",
    "DELETE FROM kv_store WHERE kv_key = 'account'",
    "UPDATE kv_store SET kv_value = 'false' WHERE kv_key = 'is_logged_account'",
    // Last before the mark: the steps above are logged as they change
    // rows, and the log must start again from the mark alone.
    "DELETE FROM change_log",
    HV_SQL_CHANGE_LOG_SEED_ROW,
};

// Moves the four switches together: on after a successful login, off after a logout of the stored
// account.
void set_sharing(bool on) {
  settings_store& settings = settings_store::instance();
  for (const char* key : kSharing) settings.set_bool(key, on, true);
}

bool logged_in() { return settings_store::instance().get_bool(settings_keys::is_logged_account); }

// Returns a reference into the reply, or to the static empty string when the response is null or
// of another type. The handlers copy the result and so do not depend on how long the reply lives.
const std::string& account_of(json_response* response) {
  static const std::string none;
  auto* reply = dynamic_cast<account_response*>(response);
  return reply != nullptr ? reply->account() : none;
}

// Fires `signal` with the outcome, then forgets every completion.
template <typename Signal, typename... Args>
void complete(Signal& signal, Args&&... args) {
  // The slots run here, on the calling thread, so the completions have returned before the steps
  // that follow complete() in a handler.
  signal(std::forward<Args>(args)...);
  signal.disconnect_all_slots();
}

}  // namespace

account_manager& account_manager::instance() {
  static account_manager manager;
  return manager;
}

// Runs while instance() is still initialising its static, so nothing called from here may go
// through account_manager::instance(); the request is bound to this instead.
account_manager::account_manager() { refresh_features(); }

void account_manager::login(const std::string& account, const std::string& password,
                            const std::string& device_name, const completion& done) {
  send_register(account, password, std::string(), true, device_name, done);
}

void account_manager::create_account(const std::string& account, const std::string& password,
                                     const std::string& email, const std::string& device_name,
                                     const completion& done) {
  send_register(account, password, email, false, device_name, done);
}

void account_manager::send_register(const std::string& account, const std::string& password,
                                    const std::string& email, bool login,
                                    const std::string& device_name, const completion& done) {
  {
    // The name is stored before the request is posted, because the reply may be handled on a
    // worker before post() returns. The block ends the lock ahead of the rest.
    std::lock_guard<std::mutex> guard(_name_lock);
    _pending_device_name = device_name;
  }
  // Connected before the post for the same reason: a quick reply would otherwise find no slot to
  // call. An empty completion is left out, since calling it would throw.
  if (done) _register_result.connect(done);
  auto* request = new account_register_request(
      boost::bind(&account_manager::on_register_reply, this, _1, _2, _3), &on_reassign);
  request->account = account;
  request->password = web_service_hash(password);
  request->email = email;
  request->login = login;
  request->device_id = device_name;
  // Kept whatever the service answers.
  if (!login) settings_store::instance().set_string(settings_keys::email, email, true);
  communication_manager::instance().post(request);
}

void account_manager::logout(const std::string& password, const std::string& user_id,
                             const completion& done) {
  if (done) _unregister_result.connect(done);
  // The completion is connected before this check, so a refusal reaches it through the signal too.
  // In that case it runs on the caller's thread, before logout() returns.
  if (!synchronization_manager::instance().is_sync_allowed()) {
    complete(_unregister_result, sync_in_progress,
             std::string("Cannot unregister while sync is in progress."));
    return;
  }
  auto* request = new account_unregister_request(
      boost::bind(&account_manager::on_unregister_reply, this, _1, _2, _3), &on_reassign);
  request->password = web_service_hash(password);
  request->unregister_user_id = user_id;
  communication_manager::instance().post(request);
}

bool account_manager::relogin(const std::string& password, const std::string& device_name,
                              const completion& done) {
  // On false the completion is neither connected nor called; the return value is the only answer.
  if (!logged_in()) return false;
  login(account_name(), password, device_name, done);
  return true;
}

void account_manager::change_password(const std::string& account, const std::string& old_password,
                                      const std::string& new_password, const completion& done) {
  if (done) _change_password_result.connect(done);
  auto* request = new account_change_password_request(
      boost::bind(&account_manager::on_change_password_reply, this, _1, _2, _3), &on_reassign);
  // In the reset case the new password is ignored: neither password field is filled in, and only
  // the flag and the account tell the service what is wanted.
  if (old_password.empty()) {
    request->reset_password = 1;
  } else {
    request->old_password = web_service_hash(old_password);
    request->new_password = web_service_hash(new_password);
    request->reset_password = 0;
  }
  request->account = account;
  communication_manager::instance().post(request);
}

void account_manager::add_feature(const std::string& account, const std::string& key,
                                  const std::string& value, const features_completion& done) {
  // Adding and removing share one request type and one result signal; here the map holds the
  // single pair and the removal list is empty.
  send_features(account, {{key, value}}, {}, done);
}

void account_manager::remove_feature(const std::string& account, const std::string& key,
                                     const features_completion& done) {
  send_features(account, {}, {key}, done);
}

void account_manager::send_features(const std::string& account,
                                    std::map<std::string, std::string> add,
                                    std::vector<std::string> remove,
                                    const features_completion& done) {
  if (done) _set_features_result.connect(done);
  auto* request = new account_set_features_request(
      boost::bind(&account_manager::on_set_features_reply, this, _1, _2, _3), &on_reassign);
  request->account = account;
  request->add = std::move(add);
  request->remove = std::move(remove);
  communication_manager::instance().post(request);
}

void account_manager::get_features(const map_completion& done) {
  if (done) _get_features_result.connect(done);
  communication_manager::instance().post(new account_get_features_request(
      boost::bind(&account_manager::on_get_features_reply, this, _1, _2, _3), &on_reassign));
}

// The returned connection lets the caller withdraw its completion before the reply comes. Without
// a completion it is a default connection, tied to no slot.
boost::signals2::connection account_manager::request_online_peers(const peers_completion& done) {
  boost::signals2::connection connection;
  if (done) connection = _online_peers_result.connect(done);
  communication_manager::instance().post(new get_account_online_peers_request(
      boost::bind(&account_manager::on_online_peers_reply, this, _1, _2, _3), &on_reassign));
  // A fast reply may already have disconnected the slot by now, so the connection can be returned
  // dead; disconnecting it again does no harm.
  return connection;
}

boost::signals2::connection account_manager::request_devices(const map_completion& done) {
  boost::signals2::connection connection;
  if (done) connection = _devices_result.connect(done);
  // Uses the same request type as get_features(), with get_users set, but a handler and a signal
  // of its own, so a reply to one does not complete callers of the other.
  auto* request = new account_get_features_request(
      boost::bind(&account_manager::on_devices_reply, this, _1, _2, _3), &on_reassign);
  request->get_users = true;
  communication_manager::instance().post(request);
  return connection;
}

void account_manager::refresh_features() {
  // No completion is needed: on_devices_reply() updates the flag itself. Callers already waiting
  // on the devices signal are completed by this reply as well.
  if (logged_in()) request_devices(map_completion());
}

void account_manager::set_device_name(const std::string& name) {
  if (logged_in()) return;
  settings_store::instance().set_string(settings_keys::device_id, name, true);
}

std::string account_manager::device_name() {
  return settings_store::instance().get_string(settings_keys::device_id);
}

std::string account_manager::account_name() {
  return settings_store::instance().get_string(settings_keys::account);
}

std::string account_manager::email() {
  return settings_store::instance().get_string(settings_keys::email);
}

bool account_manager::is_logged_in() { return logged_in(); }

void account_manager::account_info(info& out) {
  out.logged_in = logged_in();
  out.account = account_name();
  out.email = email();
}

void account_manager::on_register_reply(json_response* response, json_error* error,
                                        bool& /*keep*/) {
  if (response != nullptr) {
    const std::string account = account_of(response);
    std::string device;
    {
      // Copied out under the lock, so that it is not held during the settings writes and
      // completions below.
      std::lock_guard<std::mutex> guard(_name_lock);
      device = _pending_device_name;
    }
    settings_store& settings = settings_store::instance();
    // The settings are written before the signal fires, so a completion that asks for the login
    // state or the account name gets the new values.
    settings.set_bool(settings_keys::is_logged_account, true, true);
    settings.set_string(settings_keys::account, account, true);
    settings.set_string(settings_keys::device_id, device, true);
    // Callers hear of the success before peer-to-peer and sync are started, so a completion cannot
    // count on either running.
    complete(_register_result, 0, account);
    p2p_manager::instance().start();
    synchronization_manager& sync = synchronization_manager::instance();
    sync.set_sync_enabled(true);
    download_list::instance().refresh();
    set_sharing(true);
    // Works only after is_logged_account was set above; otherwise it would return without asking
    // for the devices.
    refresh_features();
    sync.start_timer(kSyncWithAndFrom, kSyncDelaySeconds);
    sync.start_peers_polling();
  } else if (error != nullptr) {
    // Result 0 means success to the callers, so a refusal that carries code 0 is reported as
    // 0x8000 to stay distinct.
    complete(_register_result, error->code() == 0 ? register_error_zero : error->code(),
             error->message());
  } else {
    complete(_register_result, no_reply, std::string());
  }
}

// The order of the steps matters. The playlist entries are chosen by a subquery on songs, so they
// must go before the songs themselves; the song counts step must come before the delete that looks
// for playlists with a count of 0.
void account_manager::forget_account() {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  orm::ignore(
      run_wipe(db, "account_manager::forget_account", kForgetAccount, wipe_takes_every_step),
      "each step is taken whatever the one before it answered; the failures are logged");
}

void account_manager::on_unregister_reply(json_response* response, json_error* error,
                                          bool& /*keep*/) {
  if (response != nullptr) {
    const std::string account = account_of(response);
    // Only a reply for the stored account touches local state. A reply naming another account
    // still completes with 0, but leaves the library, sync and sharing as they are.
    if (account == account_name()) {
      forget_account();
      synchronization_manager& sync = synchronization_manager::instance();
      sync.set_sync_enabled(false);
      download_list::instance().clear();
      set_sharing(false);
      sync.stop_peers_polling();
      // Comes after the wipe and the switches, so whoever reacts to the change finds the library
      // already reduced.
      sync.notify_library_changed();
    }
    // Uses the copy taken from the reply, because the wipe has removed the stored account name by
    // now.
    complete(_unregister_result, 0, account);
  } else if (error != nullptr) {
    complete(_unregister_result, error->code(), error->message());
  } else {
    complete(_unregister_result, no_reply, std::string());
  }
}

void account_manager::on_set_features_reply(json_response* response, json_error* error,
                                            bool& /*keep*/) {
  // The cast tests both presence and type: a response of another class counts as none, and without
  // an error it ends as no_reply. The counts are -1 when there is no result, which keeps them
  // apart from a real 0.
  if (auto* reply = dynamic_cast<account_set_features_response*>(response))
    complete(_set_features_result, 0, reply->added(), reply->removed(), reply->account());
  else if (error != nullptr)
    complete(_set_features_result, error->code(), -1, -1, error->message());
  else
    complete(_set_features_result, no_reply, -1, -1, std::string());
}

void account_manager::on_get_features_reply(json_response* response, json_error* error,
                                            bool& /*keep*/) {
  // An empty map to pass by reference when there are no features to hand on.
  static const std::map<std::string, std::string> none;
  if (auto* reply = dynamic_cast<account_get_features_response*>(response))
    complete(_get_features_result, 0, reply->features(), reply->account());
  else if (error != nullptr)
    complete(_get_features_result, error->code(), none, error->message());
  else
    complete(_get_features_result, no_reply, none, std::string());
}

void account_manager::on_change_password_reply(json_response* response, json_error* error,
                                               bool& /*keep*/) {
  if (response != nullptr)
    complete(_change_password_result, 0, account_of(response));
  else if (error != nullptr)
    complete(_change_password_result, error->code(), error->message());
  else
    complete(_change_password_result, no_reply, std::string());
}

void account_manager::on_online_peers_reply(json_response* response, json_error* error,
                                            bool& /*keep*/) {
  static const std::vector<peer_info> none;
  // On success the relay address and port are converted to int to match the signal; in the other
  // two outcomes both are -1. On an error the account argument carries the error's message
  // instead, so callers must look at the code first.
  if (auto* reply = dynamic_cast<peers_response*>(response))
    complete(_online_peers_result, 0, reply->account, reply->p2p_session_id,
             static_cast<int>(reply->relay_address), static_cast<int>(reply->relay_port),
             reply->peers);
  else if (error != nullptr)
    complete(_online_peers_result, error->code(), error->message(), std::string(), -1, -1, none);
  else
    complete(_online_peers_result, no_reply, std::string(), std::string(), -1, -1, none);
}

void account_manager::on_devices_reply(json_response* response, json_error* error, bool& /*keep*/) {
  static const std::map<std::string, std::string> none;
  if (auto* reply = dynamic_cast<account_get_features_response*>(response)) {
    // The flag is set before the signal fires, so a completion can rely on is_only_device(). A
    // list of zero or one device sets it; two or more clear it.
    _only_device = reply->users().size() < 2;
    complete(_devices_result, 0, reply->users(), reply->account());
  } else if (error != nullptr) {
    // Other errors, like a missing reply, leave the flag at its last known value.
    if (error->code() == kNoSuchDevices) _only_device = true;
    complete(_devices_result, error->code(), none, error->message());
  } else {
    complete(_devices_result, no_reply, none, std::string());
  }
}

}  // namespace core2
