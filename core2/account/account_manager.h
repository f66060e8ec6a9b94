// core2::account_manager: this device's user account on the web service.
//
// It logs the device in to an account, creates one (which logs the device
// in too) and logs a device out of it; it also changes the password, reads
// and writes the account's features and asks for its online peers and its
// devices. The logged-in state lives in the settings store
// (is_logged_account, account, device_id, email and the four sharing
// switches); the manager keeps only the only-device flag and the device
// name of the login under way.
//
// Every operation connects the caller's completion to the result signal of
// its method, posts one request and returns. The reply handler updates the
// local state, fires the signal once and then disconnects every slot of
// it: one reply completes every caller connected since the previous reply
// of that method, and a later reply completes nobody. Result codes: 0 with
// the reply's account, -6 with an empty text when no reply came, the
// error's code and message when the service refused (register turns an
// error code 0 into 0x8000), and -7 "Cannot unregister while sync is in
// progress." for a logout while sync is blocked (nothing is sent).
//
// A successful login or account creation stores the account, starts
// peer-to-peer and sync, refreshes the download list and switches sharing
// on; a successful logout of the stored account wipes what came from other
// devices, the sync state and the account in one transaction, stops sync
// and switches sharing off. Peer-to-peer keeps running and device_id stays.
//
//   account_manager::instance().login("ann", "secret", "Desk", [](int code,
//       const std::string& text) { ... });  // on a communication worker
//
// Threads: the operations run on the caller's thread, the handlers and the
// completions on the communication workers. Each signal guards its slots;
// the pending device name (written by login and create_account, read by
// the register reply) has a lock of its own, held for the copy only; the
// only-device flag is atomic.
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_MANAGER_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_MANAGER_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "web_lookups/peer_requests.h"

namespace core2 {

class json_error;
class json_response;

class account_manager {
 public:
  using result_signature = void(int code, const std::string& text);
  using features_result_signature = void(int code, int added, int removed, const std::string&);
  using map_result_signature = void(int code, const std::map<std::string, std::string>& values,
                                    const std::string& text);
  using peers_result_signature = void(int code, const std::string& account,
                                      const std::string& session_id, int relay_address,
                                      int relay_port, const std::vector<peer_info>& peers);

  using result_signal = boost::signals2::signal<result_signature>;
  using features_result_signal = boost::signals2::signal<features_result_signature>;
  using map_result_signal = boost::signals2::signal<map_result_signature>;
  using peers_result_signal = boost::signals2::signal<peers_result_signature>;

  using completion = boost::function<result_signature>;
  using features_completion = boost::function<features_result_signature>;
  using map_completion = boost::function<map_result_signature>;
  using peers_completion = boost::function<peers_result_signature>;

  struct info {
    bool logged_in = false;
    std::string account;
    std::string email;
  };

  static constexpr int no_reply = -6;
  static constexpr int sync_in_progress = -7;
  static constexpr int register_error_zero = 0x8000;

  // The manager; the first call creates it, which refreshes the
  // only-device flag when an account is logged in.
  static account_manager& instance();

  account_manager(const account_manager&) = delete;
  account_manager& operator=(const account_manager&) = delete;

  void login(const std::string& account, const std::string& password,
             const std::string& device_name, const completion& done);
  void create_account(const std::string& account, const std::string& password,
                      const std::string& email, const std::string& device_name,
                      const completion& done);
  void logout(const std::string& password, const std::string& user_id, const completion& done);
  // Logs in again under the stored account; false, with nothing sent,
  // while no account is logged in.
  bool relogin(const std::string& password, const std::string& device_name, const completion& done);
  // An empty old password asks the service to reset the password.
  void change_password(const std::string& account, const std::string& old_password,
                       const std::string& new_password, const completion& done);
  void add_feature(const std::string& account, const std::string& key, const std::string& value,
                   const features_completion& done);
  void remove_feature(const std::string& account, const std::string& key,
                      const features_completion& done);
  void get_features(const map_completion& done);
  boost::signals2::connection request_online_peers(const peers_completion& done);
  // The account's devices (device id to name).
  boost::signals2::connection request_devices(const map_completion& done);
  // While an account is logged in: asks for the devices, so that the
  // only-device flag is brought up to date.
  void refresh_features();

  // Ignored while an account is logged in.
  void set_device_name(const std::string& name);
  std::string device_name();
  std::string account_name();
  std::string email();
  bool is_logged_in();
  bool is_only_device() const { return _only_device.load(); }
  void account_info(info& out);

  // The reply handlers (communication workers).
  void on_register_reply(json_response* response, json_error* error, bool& keep);
  void on_unregister_reply(json_response* response, json_error* error, bool& keep);
  void on_set_features_reply(json_response* response, json_error* error, bool& keep);
  void on_get_features_reply(json_response* response, json_error* error, bool& keep);
  void on_change_password_reply(json_response* response, json_error* error, bool& keep);
  void on_online_peers_reply(json_response* response, json_error* error, bool& keep);
  void on_devices_reply(json_response* response, json_error* error, bool& keep);

 private:
  account_manager();

  void send_register(const std::string& account, const std::string& password,
                     const std::string& email, bool login, const std::string& device_name,
                     const completion& done);
  void send_features(const std::string& account, std::map<std::string, std::string> add,
                     std::vector<std::string> remove, const features_completion& done);
  // The unregister wipe, in one write transaction on the main database.
  void forget_account();

  result_signal _register_result;
  result_signal _unregister_result;
  features_result_signal _set_features_result;
  map_result_signal _get_features_result;
  result_signal _change_password_result;
  peers_result_signal _online_peers_result;
  map_result_signal _devices_result;
  std::atomic<bool> _only_device{false};
  std::mutex _name_lock;
  std::string _pending_device_name;  // guarded by _name_lock
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_MANAGER_H_
