/*
 * Registers the five social reply types with the JSON reply registry under the one method name
 * "social", the name every social request sends, so the method alone cannot tell their replies
 * apart.
 */
#include "social/social_replies.h"

#include "social/foursquare_request.h"
#include "social/get_credentials_request.h"
#include "social/lastfm_request.h"
#include "social/share_requests.h"
#include "web_client/json_response_registry.h"

namespace core2 {

void register_social_replies() {
  using registry = json_response_registry;
  registry::add_reply<twitter_response>("social");
  registry::add_reply<facebook_response>("social");
  registry::add_reply<foursquare_response>("social");
  registry::add_reply<lastfm_response>("social");
  registry::add_reply<get_credentials_response>("social");
}

}  // namespace core2
