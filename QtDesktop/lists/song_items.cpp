/*
 * Builds the song rows and decides which of them show the now-playing indicator. showsIndicator()
 * narrows from the model to the song id to the position, asking for each only when the one before
 * matched. The `secondary` flag that a row is built with helps to pick its cloud icon.
 */
#include "song_items.h"

#include "list_model.h"
#include "music_player/music_player.h"
#include "resources_storage.h"

NowPlaying& NowPlaying::instance() {
  static NowPlaying nowPlaying{[] { return static_cast<const QAbstractItemModel*>(nullptr); },
                               [] { return core2::music_player::instance().current_song(); },
                               [] { return core2::music_player::instance().current_position(); }};
  return nowPlaying;
}

bool NowPlaying::showsIndicator(const QModelIndex& index, std::int64_t songId) const {
  const QAbstractItemModel* model = index.model();
  if (model == nullptr || !playingModel || model != playingModel()) return false;
  const core2::song_metadata current = currentSong();
  // An id of 0 means that no song plays, and it must not match a row whose own id is 0.
  if (current.id == 0 || current.id != songId) return false;
  const int position = currentPosition();
  // Without a position, each row of the song in this model is marked.
  if (position == 0) return true;
  const ListModel* list = qobject_cast<const ListModel*>(model);
  if (list == nullptr) return false;
  // Stored indexes count from 0 and positions from 1: a song at indexes 1 and 4 is marked only at
  // index 1 when the position is 2.
  return list->rowLocation(index.row()).index + 1 == position;
}

// Bit 2 brings a song row's actions to 7, where album rows offer 3.
SongItem::SongItem() { setAction(kEditMetadata, true); }

SongItem::SongItem(const core2::song_metadata& song, bool secondary)
    : song_(song), secondary_(secondary) {
  setAction(kEditMetadata, true);
  artwork_ = loadItemArtwork(song_.artwork_filename);
  lines_ << fromUtf8(song_.title) << fromUtf8(song_.artist_name) << fromUtf8(song_.album_name);
}

SongItem::SongItem(const SongItem& other)
    : BasicItem(other), song_(other.song_), secondary_(other.secondary_) {}

QPixmap SongItem::typeIcon() const {
  const ResourcesStorage* store = ResourcesStorage::instance();
  if (song_.is_local) return store->type_song();
  return offline() ? store->type_cloud_offline() : store->type_cloud();
}

QPixmap SongItem::selectedTypeIcon() const {
  const ResourcesStorage* store = ResourcesStorage::instance();
  if (song_.is_local) return store->type_song_selected();
  return offline() ? store->type_cloud_offline_selected() : store->type_cloud_selected();
}

GenreSongItem::GenreSongItem(int genreId) : genreId_(genreId) {}

// Genre rows are secondary, so a song that is not local shows the offline cloud even with a hash.
GenreSongItem::GenreSongItem(int genreId, const core2::song_metadata& song)
    : SongItem(song, true), genreId_(genreId) {}

GenreSongItem::GenreSongItem(const GenreSongItem& other)
    : SongItem(other), genreId_(other.genreId_) {}

PlaylistSongItem::PlaylistSongItem(int playlistId, int index, bool secondary)
    : playlistId_(playlistId), index_(index) {
  // The default SongItem leaves the flag false, so it is set afterwards.
  setSecondary(secondary);
}

PlaylistSongItem::PlaylistSongItem(const core2::song_metadata& song, bool secondary, int playlistId,
                                   int index)
    : SongItem(song, secondary), playlistId_(playlistId), index_(index) {}

PlaylistSongItem::~PlaylistSongItem() = default;
