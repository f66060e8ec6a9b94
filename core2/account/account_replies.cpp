/*
 * Ties the login and account reply classes to their method names in json_response_registry, so
 * that a result can be read into the class that fits the call.
 */
#include "account/account_replies.h"

#include "account/account_get_hot_songs_request.h"
#include "account/account_requests.h"
#include "account/login_request.h"
#include "web_client/json_response_registry.h"

namespace core2 {

void register_account_replies() {
  using registry = json_response_registry;
  registry::add_reply<login_response>("login");
  // Shares its method name with login_response; the two are told apart by type id, 2 here and 1
  // there.
  registry::add_reply<login_challenge_response>("login");
  registry::add_reply<account_register_response>("account_register");
  registry::add_reply<account_unregister_response>("account_unregister");
  registry::add_reply<account_set_features_response>("account_set_features");
  registry::add_reply<account_get_features_response>("account_get_features");
  registry::add_reply<account_change_password_response>("account_change_password");
  registry::add_reply<account_get_hot_songs_response>("account_get_hot_songs");
}

}  // namespace core2
