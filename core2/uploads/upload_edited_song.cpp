/*
 * Copies a song's tags into a single upload entry and posts it, after a removal if the service
 * already knows the song. Both requests are filled in before they are posted, since post() takes
 * them over.
 */
#include "uploads/upload_edited_song.h"

#include <cstdio>

#include "json_rpc/reassign_command.h"
#include "uploads/remove_songs_request.h"
#include "uploads/upload_completions.h"
#include "uploads/upload_songs_request.h"
#include "web_client/communication_manager.h"

namespace core2 {

void upload_edited_song(const song_metadata& song) {
  communication_manager& requests = communication_manager::instance();
  if (!song.server_id.empty()) {
    auto* remove = new remove_songs_request(&on_remove_songs, &on_reassign);
    remove->songs().push_back(song.server_id);
    remove->set_tag(0);
    requests.post(remove);
  }

  upload_song_json_t entry;
  // The longest 64-bit value, -9223372036854775808, needs 20 characters and the terminator, so it
  // fits.
  char local_id[23];
  std::snprintf(local_id, sizeof local_id, "%lld", static_cast<long long>(song.id));
  entry.localId = local_id;
  entry.title = song.title;
  entry.artist = song.artist_name;
  entry.composer = song.composer;
  entry.album = song.album_name;
  entry.genre = song.genre;
  // Keeps the low 32 bits: 4294967296 + 245000 becomes 245000.
  entry.duration = static_cast<int>(static_cast<std::uint32_t>(song.duration));
  entry.track = song.track;
  entry.copyright = song.copyright;

  auto* upload = new upload_songs_request(&on_upload_songs, &on_reassign);
  upload->songs().push_back(entry);
  upload->set_tag(0);
  requests.post(upload);
}

}  // namespace core2
