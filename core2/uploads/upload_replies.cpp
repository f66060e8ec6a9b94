/*
 * Ties each upload method name to the class that reads its reply; for songs, playlists and listens
 * it is the text the request gives set_method, so a rename must reach both places.
 */
#include "uploads/upload_replies.h"

#include "uploads/remove_songs_request.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_playlists_request.h"
#include "uploads/upload_songs_request.h"
#include "web_client/json_response_registry.h"

namespace core2 {

void register_upload_replies() {
  using registry = json_response_registry;
  registry::add_reply<upload_songs_response>("upload_songs");
  registry::add_reply<upload_playlists_response>("upload_playlists");
  registry::add_reply<remove_songs_response>("remove_songs");
  registry::add_reply<upload_listens_response>("upload_listens");
}

}  // namespace core2
