/*
 * Fills the response registry, so that a reply's id leads to the class that can read it.
 */
#include "web_lookups/service_replies.h"

#include "web_lookups/artwork_requests.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_lookups/get_tags_request.h"
#include "web_lookups/peer_requests.h"
#include "web_lookups/song_recognize_response.h"
#include "web_client/json_response_registry.h"

namespace core2 {

void register_service_replies() {
  using registry = json_response_registry;
  registry::add_reply<get_mood_map_response>("get_mood_map");
  registry::add_reply<get_artwork_response>("get_artwork");
  // Shares its method name with the class above. Replies are looked up by type id, so the two
  // artwork classes need an entry each although the service sees one method.
  registry::add_reply<get_artwork_high_priority_response>("get_artwork");
  registry::add_reply<artwork_preference_response>("artwork_preference");
  registry::add_reply<song_recognize_response>("song_recognize");
  registry::add_reply<get_tags_response>("get_tags");
  registry::add_reply<get_account_online_peers_response>("get_account_online_peers");
  registry::add_reply<get_song_peers_response>("get_song_peers");
}

}  // namespace core2
