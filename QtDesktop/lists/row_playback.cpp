#include "row_playback.h"

#include "music_player/music_player.h"
#include "music_player/music_source_interface.h"

std::shared_ptr<core2::song_collection> songCollectionOf(const RowLocation& location) {
  auto* songs = dynamic_cast<core2::song_collection*>(location.collection.get());
  if (songs == nullptr) return nullptr;
  // The deleter only holds the model's owner, so the collection lives as
  // long as either side uses it.
  boost::shared_ptr<core2::cached_collection_base> owner = location.collection;
  return std::shared_ptr<core2::song_collection>(
      songs, [owner](core2::song_collection*) mutable { owner.reset(); });
}

bool playRowLocation(const RowLocation& location) {
  std::shared_ptr<core2::song_collection> songs = songCollectionOf(location);
  if (!songs) return false;
  return core2::music_player::instance().set_music_source(core2::mskList, std::move(songs),
                                                          static_cast<int>(location.index));
}
